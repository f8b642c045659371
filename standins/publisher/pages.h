#pragma once

#include "receivedstore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// The ports the stand-in listens on, for the placeholders of scenario texts and pages.
struct Ports
{
    int main = 0;
    std::vector<int> patch; // patch host i is patch[i - 1]
};

// Replaces {base} (http://127.0.0.1:<main port>), {host} (127.0.0.1:<main port>), {port} and
// {patch1} ... {patch9} (http://127.0.0.1:<patch port>, or {base} when there is no such port), so
// a scenario can name the stand-in's own addresses before the test knows the ports.
std::string substitutePlaceholders(std::string text, const Ports &ports);

std::string escapeHtml(std::string_view text);

// The built-in page of a template that has neither a scenario body nor a file: it shows its name
// and query.
std::string defaultPage(std::string_view name, std::string_view query);

// A file of the demo site that is compiled into the stand-in (site/ in the source tree); empty
// when there is no such file.
std::string_view siteFile(std::string_view name);
// The MD5 (hex) of that file; empty when there is no such file.
std::string_view siteFileMd5(std::string_view name);

// The demo site's page of a template ("common_login", "main", "game", ...): the page with every
// "{{include <file>}}" replaced by that site file, so the pages share their style, header and
// script. nullopt for a template the site does not have.
std::optional<std::string> sitePage(std::string_view name);

// The patch page. calls is a JSON array of {"method", "args", "delayMs"} that the page runs on
// window.external in order after it loaded. withMarker false leaves out the page-check marker.
std::string patchPage(const Json &calls, bool withMarker);

} // namespace standin
