// The account tasks' own rules: the local-data transfer text, the guest token scramble, the
// history position, the login parse, and how a window acts on the store's answers.
#include "box/core/appcontext.h"
#include "box/core/boxini.h"
#include "box/core/threadbase.h"
#include "box/task/accountids.h"
#include "box/task/accountstore.h"
#include "box/task/taskaccount.h"
#include "box/task/tasklogin.h"
#include "box/task/taskowner.h"
#include "platform/text.h"
#include "tests/box/task/tasktestsupport.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using testing_support::RecordingTask;

namespace {

// Tests compare against the encoded form because the parse leaves names as the page sent them and
// the guest record stores its fields encoded.
QString b64(const QString &text)
{
    return platform::text::base64EncodeText(text);
}

TEST(LocalDataText, EveryKeyAndValueComesBackExactly)
{
    // Each entry is a case a line-oriented key and value text could mangle: colons in a key or
    // value, raw and escaped line breaks, a backslash pair, an empty value and non-ASCII text.
    const std::map<QString, QString> data = {
        {u"plain"_s, u"value"_s},       {u"url"_s, u"http://host:8080/a?b=c"_s},
        {u"key:with:colons"_s, u"v"_s}, {u"lines"_s, u"first\nsecond\r\nthird"_s},
        {u"slash\\n"_s, u"\\c\\"_s},    {u"empty"_s, QString()},
        {u"ğüşİ"_s, u"çö"_s},
    };
    const QString text = task::localDataText(data);
    // Seven entries give seven newlines even though the "lines" value holds two breaks of its own,
    // so embedded breaks never reach the text raw.
    EXPECT_EQ(text.count(u'\n'), qsizetype(data.size())) << "one line per entry";
    std::map<QString, QString> back;
    // Merging into an empty map and comparing the result with the source proves the round trip for
    // every entry.
    task::mergeLocalData(back, text);
    EXPECT_EQ(back, data);

    // A merge sets what it carries and keeps the rest.
    task::mergeLocalData(back, task::localDataText({{u"plain"_s, u"new"_s}}));
    EXPECT_EQ(back.at(u"plain"_s), u"new"_s);
    EXPECT_EQ(back.at(u"url"_s), u"http://host:8080/a?b=c"_s);
}

TEST(GuestToken, ScrambledTokenReadsBackAndIsNotThePlainToken)
{
    // The cases are a single character, mixed punctuation, non-ASCII text with a space, and a
    // 190-character run.
    for (const QString &token :
         {u"a"_s, u"tok-123_ABC"_s, u"şifreli jeton"_s, QString(190, u'x')}) {
        const QString scrambled = task::scrambleToken(token);
        // The plain token must not show up anywhere inside the scrambled text, not just differ
        // from it.
        EXPECT_FALSE(scrambled.contains(token)) << token.toStdString();
        EXPECT_NE(scrambled, token);
        EXPECT_EQ(task::unscrambleToken(scrambled), token);
    }
    // Empty input stays empty, and every unreadable input (empty, not Base64, or one character)
    // reads back as an empty token.
    EXPECT_EQ(task::scrambleToken(QString()), QString());
    for (const QString &bad : {QString(), u"not base64!"_s, u"a"_s})
        EXPECT_EQ(task::unscrambleToken(bad), QString()) << bad.toStdString();
}

// The 700 to 760 button has its centre at 730, and 1000 minus 730 gives 270.
TEST(HistoryOverlay, PositionIsFromTheButtonsCentreToTheRightEdge)
{
    // A main window 1000 pixels wide whose history button spans 700 to 760.
    EXPECT_EQ(task::CTaskHistoryAndSerch::HistoryPosition(1000, 700, 760), 270);
    // With the button ending at 761 the centre is 730.5, so the distance is 269.5, which becomes
    // 269 rather than 270.
    EXPECT_EQ(task::CTaskHistoryAndSerch::HistoryPosition(1000, 700, 761), 269) << "truncated";
}

TEST(LoginParse, FillsTheSlotsAndDecodesOnlyTokenAndFlags)
{
    // The callback starts as "old" so its emptying shows that a key missing from the page's JSON
    // overwrites the slot.
    CPageCallState calls;
    calls.callback = u"old"_s;
    // username, token and isClose carry the Base64 of "ali", "tok" and "true"; all other values
    // are literal strings.
    task::parseLoginResult(
        calls,
        uR"({"username":"%1","pwd":"cHc=","type":"dmxt","remember":"true","automatic":"false",
                   "service_area":"s1","discription_":"ZA==","token":"%2","uid":"MTAw",
                   "isClose":"%3","freeuser":"true"})"_s.arg(b64(u"ali"_s), b64(u"tok"_s),
                                                             b64(u"true"_s)));
    EXPECT_EQ(calls.username, b64(u"ali"_s)) << "names stay as the page sent them";
    EXPECT_EQ(calls.pwd, u"cHc="_s);
    EXPECT_EQ(calls.type, u"dmxt"_s);
    EXPECT_EQ(calls.remember, u"true"_s);
    EXPECT_EQ(calls.serviceArea, u"s1"_s);
    // No separate key is sent for the alternate area, so it takes the same service_area value.
    EXPECT_EQ(calls.altServiceArea, u"s1"_s);
    EXPECT_EQ(calls.discription, u"ZA=="_s);
    EXPECT_EQ(calls.token, u"tok"_s);
    EXPECT_EQ(calls.uid, u"MTAw"_s);
    EXPECT_TRUE(calls.closeFlag);
    EXPECT_FALSE(calls.freeUser) << "plain \"true\" is no Base64 \"true\"";
    EXPECT_TRUE(calls.callback.isEmpty()) << "a missing key empties its slot";
}

// A page window as the tasks see it: it keeps the scripts it was asked to run.
class PageDouble final
    : public platform::MessageWindow
    , public task::IPageOwner
{
public:
    // Task messages go to the tasks registered for this window; anything not routed answers 0.
    platform::LResult handleMessage(platform::UINT msg, platform::WParam w,
                                    platform::LParam l) override
    {
        return base::RouteTaskInput(this, msg, w, l).value_or(0);
    }
    // Releases the tasks registered to this window when the double goes away, so each test's tasks
    // end with its page.
    ~PageDouble() override { base::ReleaseOwnerTasks(this); }

    platform::MessageWindow &OwnerWindow() override { return *this; }
    app::AppContext &OwnerContext() override { return app::AppContext::instance(); }
    task::LoginFields &Login() override { return login; }
    // Answers true so the tasks carry on as if the page had run the script.
    bool RunScript(const QString &script) override
    {
        scripts.push_back(script);
        return true;
    }
    bool RunCall(const QString &function, const std::optional<QString> &argument) override
    {
        // Builds the exact text a test compares, e.g. "cbUsers" with "[x]" becomes
        // "cbUsers('[x]')" and no argument gives "cbUsers()".
        return RunScript(function + (argument ? u"('"_s + *argument + u"')"_s : u"()"_s));
    }
    bool RunNumberCall(const QString &function, long long number) override
    {
        // E.g. "f" with 270 becomes "f(270)".
        return RunScript(function + u'(' + QString::number(number) + u')');
    }
    // The remaining page hooks do nothing; these tests only look at scripts.
    void Navigate(const QString &) override { }
    QString CurrentAddress() const override { return QString(); }
    void ShowBrowser(bool) override { }
    void EnableBrowser(bool) override { }
    void SetPublisherCookie(const QString &, const QString &) override { }
    void ShowMessageBox(const QString &) override { }
    void OpenLoginDialog(bool) override { }
    void StartOwnerTimer(platform::UINT, unsigned) override { }

    task::LoginFields login;
    std::vector<QString> scripts;
};

// Runs the event loop in 20 ms slices until the condition holds; false after 10 seconds lets the
// caller's assertion fail instead of hanging.
bool pumpUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(StoreAnswers, EachCodeReachesItsCallbackOrTaskInOrder)
{
    PageDouble page;
    // Messages are addressed by handle, so the window must exist before any is posted.
    ASSERT_NE(page.hwnd(), 0);
    (new task::CTaskPageSpacel(&page))->RegisterTaskRanges(1057, 1058, 1059, 1060);
    // Both recording tasks write into this one vector, so its order is the order across tasks.
    std::vector<RecordingTask::Call> posted;
    (new RecordingTask(&page, 1197, 1210, &posted))->RegisterTaskRanges(1204, 1204, 0, 0);
    (new RecordingTask(&page, 1227, 1245, &posted))->RegisterTaskRanges(1231, 1240, 0, 0);

    // The answers read their callback names from the shared call state, so each name set here is
    // the function the matching answer must call.
    CPageCallState &calls = app::AppContext::instance().callState();
    calls.callback = u"cbUsers"_s;
    calls.gameListCallback = u"cbGames"_s;
    calls.mainMessageCallback = u"cbMain"_s;
    calls.smallListCallback = u"cbSmall"_s;
    // Set to a non-empty value so that the 1227 answer visibly replaces it.
    calls.username = u"before"_s;

    // Each answer is a code, a newline and a payload; 9999 belongs to no handler and must change
    // nothing.
    const std::vector<QString> answers = {u"1238\n[{\"type\": \"dmxt\"}]"_s,
                                          u"1256\n[]"_s,
                                          u"1241\n{}"_s,
                                          u"1242\n[]"_s,
                                          u"1258\n1"_s,
                                          u"1239\ncbDel(0)"_s,
                                          u"1227\n[x]"_s,
                                          u"1203\n3"_s,
                                          u"1221\n2"_s,
                                          u"1231\n1"_s,
                                          u"1233\n0"_s,
                                          u"9999\nignored"_s};
    // Every answer is queued before the window takes any: they are still handled in order.
    for (const QString &answer : answers)
        base::SendTaskCommand(page.hwnd(), 0, task::ids::kStoreAnswer, answer);
    // 1233 is the last answer any task handles, so once four posts arrive every earlier answer's
    // script has run too.
    ASSERT_TRUE(pumpUntil([&] { return posted.size() >= 4; }));

    // 1238, 1256, 1241 and 1242 pass their payloads to the four callbacks, 1258 runs a fixed
    // function, 1239 runs its payload as the script itself, and 1227 calls the users callback
    // again.
    EXPECT_EQ(page.scripts,
              (std::vector<QString> {u"cbUsers('[{\"type\": \"dmxt\"}]')"_s, u"cbGames('[]')"_s,
                                     u"cbMain('{}')"_s, u"cbSmall('[]')"_s,
                                     u"QLX.gamebox.initHistoryList()"_s, u"cbDel(0)"_s,
                                     u"cbUsers('[x]')"_s}));
    EXPECT_EQ(calls.username, QString()) << "1227 takes the game name again (none here)";
    // The recording task sees the messages, not their wParam: the order and the targets count.
    ASSERT_EQ(posted.size(), 4u);
    // The four plain codes 1203, 1221, 1231 and 1233 come out as 1204, 1240, 1232 and 1234.
    EXPECT_EQ(posted[0].id, 1204u);
    EXPECT_EQ(posted[1].id, 1240u);
    EXPECT_EQ(posted[2].id, 1232u);
    EXPECT_EQ(posted[3].id, 1234u);
}

TEST(HistoryOverlay, PageFunctionsRunInOrder)
{
    PageDouble page;
    (new task::CTaskHistoryAndSerch(&page))->RegisterTaskRanges(1162, 1166, 1167, 1167);
    // Posts a raw task message carrying only wParam, queued behind the earlier ones.
    const auto post = [&](base::UINT id, base::WParam w) {
        platform::postMessage(page.hwnd(), base::taskMessage(id), w, 0);
    };
    // 1163 hides the search and shows the history at the given position, giving two scripts.
    post(1163, 270);
    // wParam 1 hides the history, 2 hides the search, and 0 hides both, history first.
    post(1164, 1);
    post(1164, 2);
    post(1164, 0);
    // The text form of 1167 shows the search with its string as the argument.
    base::SendTaskCommand(page.hwnd(), 0, 1167, u"ejder"_s);
    // Seven scripts in total: two from 1163, four from the three 1164 posts and one from 1167.
    ASSERT_TRUE(pumpUntil([&] { return page.scripts.size() >= 7; }));
    EXPECT_EQ(page.scripts,
              (std::vector<QString> {u"QLX.search.hide('')"_s, u"QLX.history.obj.show(270)"_s,
                                     u"QLX.history.obj.hide('')"_s, u"QLX.search.hide('')"_s,
                                     u"QLX.history.obj.hide('')"_s, u"QLX.search.hide('')"_s,
                                     u"QLX.search.show('ejder')"_s}));
}

// The main window as the guest task sees it.
class MainDouble final
    : public platform::MessageWindow
    , public task::IMainOwner
{
public:
    platform::LResult handleMessage(platform::UINT msg, platform::WParam w,
                                    platform::LParam l) override
    {
        return base::RouteTaskInput(this, msg, w, l).value_or(0);
    }
    ~MainDouble() override { base::ReleaseOwnerTasks(this); }

    platform::MessageWindow &MainWindow() override { return *this; }
    app::AppContext &MainContext() override { return app::AppContext::instance(); }
    // Requests are kept rather than sent, so a test reads the JSON the task built.
    void QueueStoreRequest(const QString &request) override { requests.push_back(request); }
    // The player counts as shown once a token has been set.
    bool PlayerShown() const override { return !token.isEmpty(); }
    void ResetPlayerDisplay() override { }
    void SetPlayer(const QString &t, const QString &n, const QString &) override
    {
        token = t;
        name = n;
    }
    QString PlayerToken() const override { return token; }
    void SetPlayerHome(const QString &) override { }
    void ShowGamePage(platform::Hwnd, const QString &) override { }
    void OpenRecordInTab(const QString &) override { }
    void RefreshPageKind() override { }
    std::map<QString, QString> &LocalData() override { return local; }
    QString &KeptAlternateTab() override { return kept; }
    // No history button and no selected page, so the guest task gets neither.
    std::optional<HistoryGeometry> HistoryButton() const override { return std::nullopt; }
    platform::Hwnd SelectedPageWindow() const override { return 0; }

    std::vector<QString> requests;
    QString token;
    QString name;
    std::map<QString, QString> local;
    QString kept;
};

TEST(GuestLogin, OnlyAStoredTokenLogsTheGuestIn)
{
    testing_support::Sandbox sandbox;
    app::AppContext &context = app::AppContext::instance();
    // Box type 2 is the one that keeps a guest; type 0 is checked at the end.
    context.settings().setBoxType(2);
    const QString ini = context.settings().fixedBoxIniPath();
    MainDouble main;
    (new task::CTaskYouKe(&main))->RegisterTaskRanges(1259, 1260, 0, 0);
    // Sent rather than posted, so each effect is checked right after without pumping events.
    const auto guestLogin
        = [&] { platform::sendMessage(main.hwnd(), base::taskMessage(1260), 0, 0); };

    guestLogin();
    EXPECT_TRUE(main.requests.empty()) << "no stored token: nothing happens";
    EXPECT_TRUE(main.token.isEmpty());

    // The token is written scrambled, as the task stores it, and must read back as "misafir".
    app::writeIni(ini, u"youkeuid", u"777"_s);
    app::writeIni(ini, u"nekot", task::scrambleToken(u"misafir"_s));
    guestLogin();
    EXPECT_EQ(main.token, u"misafir"_s);
    EXPECT_EQ(main.name, u"777"_s);
    ASSERT_EQ(main.requests.size(), 1u);
    const QJsonObject request = QJsonDocument::fromJson(main.requests[0].toUtf8()).object();
    EXPECT_EQ(request.value(u"message"_s).toInt(), int(json::kStoreSaveMainAccount));
    EXPECT_FALSE(request.contains(u"hwnd"_s)) << "nobody waits for an answer";
    // The first character of res_str is skipped before the rest is parsed as the account record.
    const QJsonObject record
        = QJsonDocument::fromJson(request.value(u"res_str"_s).toString().mid(1).toUtf8()).object();
    // The record's fields are Base64 text, so a guest named 777 is stored as the encoding of
    // "777".
    EXPECT_EQ(record.value(u"type"_s).toString(), b64(u"youke"_s));
    EXPECT_EQ(record.value(u"username"_s).toString(), b64(u"777"_s));
    EXPECT_EQ(record.value(u"remember"_s).toString(), b64(u"false"_s));

    // Other box types keep no guest.
    main.requests.clear();
    // The same stored token with box type 0 must send no request.
    context.settings().setBoxType(0);
    guestLogin();
    EXPECT_TRUE(main.requests.empty());
    // The player service request of the login runs on a thread of its own.
    EXPECT_TRUE(base::thread_base::WaitForDetached(20000));
}

} // namespace
