/*
 * Writes the system browser engine's feature-control values for one program name into the
 * registry. ieMajorVersion reads the installed engine version and browserEmulationValue maps it to
 * an emulation value. writeIeFeatures writes that value first, then each entry of the fixed
 * feature table, through writeFeature. writeFeature tries the machine hive before the user hive
 * and skips a hive that already holds the value. Nothing is returned, and failed writes are only
 * logged.
 */
#include "box/app/iefeatures.h"

#include "box/core/applog.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace app {
namespace {

using platform::registry::Hive;

// The floor for ieMajorVersion: any version number below 7 is reported as 7, so
// browserEmulationValue never gets a value lower than 7 from it.
constexpr int kLowestIeVersion = 7;

// In the order they are written, after FEATURE_BROWSER_EMULATION.
constexpr std::array<std::pair<const char16_t *, std::uint32_t>, 52> kFeatures = {{
    {u"FEATURE_ACTIVEX_REPURPOSEDETECTION", 1},
    {u"FEATURE_AJAX_CONNECTIONEVENTS", 1},
    {u"FEATURE_ALIGNED_TIMERS", 1},
    {u"FEATURE_ALLOW_HIGHFREQ_TIMERS", 1},
    {u"FEATURE_BEHAVIORS", 1},
    {u"FEATURE_BLOCK_LMZ_OBJECT", 1},
    {u"FEATURE_DISABLE_ISO_2022_JP_SNIFFING", 1},
    {u"FEATURE_DISABLE_ISO_2022_JP_SNIFFING_V2", 1},
    {u"FEATURE_DISABLE_MK_PROTOCOL", 1},
    {u"FEATURE_DISABLE_SQM_UPLOAD_FOR_APP", 1},
    {u"FEATURE_ENABLE_WEB_CONTROL_VISUALS", 1},
    {u"FEATURE_ENFORCE_BSTR", 1},
    {u"FEATURE_FORCE_DISABLE_UNTRUSTEDPROTOCOL", 1},
    {u"FEATURE_GPU_RENDERING", 1},
    {u"FEATURE_HIGH_RESOLUTION_AWARE", 1},
    {u"FEATURE_HTTP_USERNAME_PASSWORD_DISABLE", 1},
    {u"FEATURE_LOCALMACHINE_LOCKDOWN", 1},
    {u"FEATURE_SHOW_APP_PROTOCOL_WARN_DIALOG", 1},
    {u"FEATURE_RESTRICT_ABOUT_PROTOCOL_IE7", 1},
    {u"FEATURE_MIME_HANDLING", 1},
    {u"FEATURE_MIME_SNIFFING", 1},
    {u"FEATURE_OBJECT_CACHING", 1},
    {u"FEATURE_PRIVATE_FONT_SETTING", 1},
    {u"FEATURE_SAFE_BINDTOOBJECT", 1},
    {u"FEATURE_SECURITYBAND", 1},
    {u"FEATURE_SCRIPTURL_MITIGATION", 1},
    {u"FEATURE_TABBED_BROWSING", 1},
    {u"FEATURE_USE_QME_FOR_TOPLEVEL_DOCS", 1},
    {u"FEATURE_USE_SECURITY_THUNKS", 1},
    {u"FEATURE_VALIDATE_NAVIGATE_URL", 1},
    {u"FEATURE_VIEWLINKEDWEBOC_IS_UNSAFE", 1},
    {u"FEATURE_WEBOC_DOCUMENT_ZOOM", 1},
    {u"FEATURE_XSSFILTER", 1},
    {u"FEATURE_WINDOW_RESTRICTIONS", 1},
    {u"FEATURE_ZONE_ELEVATION", 1},
    {u"FEATURE_MAXCONNECTIONSPERSERVER", 19},
    {u"FEATURE_MAXCONNECTIONSPER1_0SERVER", 19},
    {u"FEATURE_BLOCK_CROSS_PROTOCOL_FILE_NAVIGATION", 0},
    {u"FEATURE_BLOCK_LMZ_IMG", 0},
    {u"FEATURE_BLOCK_LMZ_SCRIPT", 0},
    {u"Feature_Enable_Compat_Logging", 0},
    {u"FEATURE_ENABLE_DYNAMIC_OBJECT_CACHING", 0},
    {u"FEATURE_ENABLE_SCRIPT_PASTE_URLACTION_IF_PROMPT", 0},
    {u"FEATURE_FEEDS", 0},
    {u"FEATURE_USE_LEGACY_JSCRIPT", 0},
    {u"FEATURE_INTERNET_SHELL_FOLDERS", 0},
    {u"FEATURE_PROTOCOL_LOCKDOWN", 0},
    {u"FEATURE_LEGACY_DISPPARAMS", 0},
    {u"FEATURE_IVIEWOBJECTDRAW_DMLT9_WITH_GDI", 0},
    {u"FEATURE_USE_WEBOC_OMNAVIGATOR_IMPLEMENTATION", 0},
    {u"FEATURE_PAINT_INSIDE_WMPAINT", 0},
    {u"FEATURE_LAYOUT9_QUIRKS_EMULATION", 0},
}};

// The common registry path; a feature's name is appended to it, and the program's value sits in
// that feature's key.
const QString kFeatureControl = u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\"_s;

void writeFeature(const QString &feature, const QString &valueName, std::uint32_t value)
{
    // The two hives are tried independently, so a failed write under HKLM does not stop the write
    // under HKCU.
    for (const Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        const QString key = kFeatureControl + feature;
        // Every page process runs this; a hive that already holds the value is not rewritten.
        if (platform::registry::queryDword(hive, key, valueName) == value)
            continue;
        if (!platform::registry::setDword(hive, key, valueName, value))
            qCDebug(lcApp) << "feature not written:" << feature;
    }
}

} // namespace

int ieMajorVersion()
{
    const auto version = platform::registry::queryString(
        Hive::LocalMachine, u"Software\\Microsoft\\Internet Explorer"_s, u"svcVersion"_s);
    // section keeps the text before the first dot: "11.0.9600" gives "11". A missing value gives
    // an empty text.
    const QString major = version ? version->section(u'.', 0, 0) : QString();
    const auto n = platform::text::leadingNumber(major);
    // Numbers below 7 become 7, and larger ones are capped at 2^30 so the 64-bit number fits the
    // int result: "11" gives 11, "6" gives 7.
    return n < kLowestIeVersion ? kLowestIeVersion
                                : static_cast<int>(std::min<std::int64_t>(n, 1 << 30));
}

std::optional<std::uint32_t> browserEmulationValue(int majorVersion)
{
    // Versions 10 and 11 share the value 10001. Any other number, such as 12, falls to the
    // default, and no emulation value is written.
    switch (majorVersion) {
    case 7:
        return 7000;
    case 8:
        return 8888;
    case 9:
        return 9999;
    case 10:
    case 11:
        return 10001;
    default:
        return std::nullopt;
    }
}

void writeIeFeatures(const QString &valueName)
{
    // The emulation feature is written only when the version maps to a value; the table's features
    // are written whatever the version.
    if (const auto emulation = browserEmulationValue(ieMajorVersion()))
        writeFeature(u"FEATURE_BROWSER_EMULATION"_s, valueName, *emulation);
    // The pairs are written in array order, each UTF-16 literal converted to a QString for the key
    // name.
    for (const auto &[feature, value] : kFeatures)
        writeFeature(QString::fromUtf16(feature), valueName, value);
}

} // namespace app
