#include "demo.h"

#include "pages.h"

namespace standin {
namespace {

// The version the demo's client-edition archive is kept under (<root>/archives/<version>).
constexpr char kClientVersion[] = "1.0.5";
constexpr char kInstallerName[] = "KorvathSetup.exe";
constexpr char kNewVersion[] = "9.9.9";

void replaceFirst(std::string &text, std::string_view from, std::string_view to)
{
    if (const std::size_t at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), to);
}

Json notice(bool english)
{
    const std::string lg = english ? "en" : "tr";
    const std::string game = "krvx" + lg; // the edition's own game
    // "{uid}" makes the box read the game from game_code= and fill in the player's id; address
    // type "1" makes a click open the game.
    return {{"rc", "0"},
            {"lang", english ? "en" : "tr"},
            {"time", "2"},
            {"notice_type", "txt"},
            {"name", english ? "Guild wars" : "Lonca savaşları"},
            {"notice_txt",
             english
                 ? "The guild wars start tonight at 20:00 on North-1. Click to join!"
                 : "Lonca savaşları bu akşam 20:00'de Kuzey-1'de başlıyor. Katılmak için tıkla!"},
            {"notice_pic", ""},
            {"notice_html", ""},
            {"notice_address",
             "{base}/client.game/1.1.0/template/game.php?lg=" + lg + "&gameid=" + game
                 + "&game_code=" + game + "&server_id=1&server=1&uid={uid}"},
            {"notice_game_name", "Korvath"},
            {"notice_address_type", "1"},
            {"id", "demo-guild-wars"}};
}

// "update" false: the box marks the new version in its main menu and the player opens the
// upgrade page from there, with its choices; an upgrade offered at once would start by itself.
Json upgrade(bool english)
{
    const std::string lg = english ? "en" : "tr";
    return {{"flag", true},
            {"type", "2"},
            {"update", false},
            {"newversion", kNewVersion},
            {"changelog",
             english ? "Games open faster; the notice window remembers its place; fixes for the "
                       "alternate accounts"
                     : "Oyunlar daha hızlı açılıyor; duyuru penceresi yerini hatırlıyor; yan "
                       "hesaplar için düzeltmeler"},
            {"url",
             "{base}/gamebox/update/upgrade.php?lg=" + lg + "&version=" + kNewVersion
                 + "&gameid=krvx" + lg + "&hasskip=1"},
            {"file", std::string("{base}/download/") + kInstallerName},
            {"md5", std::string(siteFileMd5("installer.sh"))}};
}

} // namespace

Json demoScenario(const DemoOptions &options)
{
    const bool english = options.language == "en";
    std::string patchPage(sitePage("patcher_qtz").value_or(std::string()));
    // Start parameters: game arguments, version, the two patch hosts, report host and port,
    // reports on, close guard off, player id.
    replaceFirst(patchPage, "START_TEXT",
                 std::string("-screen 1|") + kClientVersion
                     + "|{patch1}|{patch2}|127.0.0.1|{port}|1|1|demo");
    Json scenario = {{"notices", {{"*", notice(english)}}},
                     {"pages", {{"patcher_qtz", patchPage}}},
                     {"patch", Json::object()}};
    if (options.upgrade) {
        scenario["upgrade"] = upgrade(english);
        scenario["downloads"] = {{kInstallerName, std::string(siteFile("installer.sh"))}};
    }
    return scenario;
}

} // namespace standin
