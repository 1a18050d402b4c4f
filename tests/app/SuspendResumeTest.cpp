#include "CorvelVersion.h"
#include "app/NewProjectApplication.h"
#include "app/ResumeNotices.h"
#include "commands/LinkCommands.h"
#include "consoles/PollResponder.h"
#include "consoles/TcpListener.h"
#include "network/TestNetwork.h"
#include "wire/WireFrames.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
juce::JUCEApplicationBase* createNothing()
{
    return nullptr;
}

// The application object is built directly, without the message loop and
// without initialise(), so no window is opened. JUCE expects an
// application object only in a standalone app, so the test poses as one.
class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::JUCEApplicationBase::createInstance = &createNothing;
        app = std::make_unique<NewProjectApplication>();
    }

    void TearDown() override
    {
        app = nullptr;
        juce::JUCEApplicationBase::createInstance = nullptr;
    }

    LpNet& net() { return app->getNet(); }

    std::unique_ptr<NewProjectApplication> app;
};

// Besides every command of the link (LinkCommands), its two queries, each
// returning its success flag.
const std::vector<std::pair<const char*, std::function<bool (LpNet&)>>> queries {
    { "getPage", [] (LpNet& n)
        { int page = 99; return n.getPage (&page) || page != 99; } },
    { "getRecall", [] (LpNet& n)
        { LpNet::RecallInfo info; return n.getRecall (0, info); } },
};
} // namespace

TEST_F (ApplicationTest, IdentifiesItselfAndSearchesBeforeAnyWindow)
{
    EXPECT_EQ (app->getApplicationName(), "Corvel");
    EXPECT_EQ (app->getApplicationVersion(), CorvelVersion::appVersion);
    EXPECT_EQ (juce::JUCEApplicationBase::getInstance(), app.get());

    EXPECT_EQ (app->getMainWindow(), nullptr);
    EXPECT_TRUE (net().isThreadRunning());
    EXPECT_EQ (net().getThreadName(), "LP Net Thread");

    // With no window held, shutting down (even twice) does nothing.
    app->shutdown();
    app->shutdown();
    EXPECT_EQ (app->getMainWindow(), nullptr);
    EXPECT_TRUE (net().isThreadRunning());
}

TEST_F (ApplicationTest, SuspendLeavesTheLinkIdleUntilResume)
{
    // The platform's entry point and JUCE's own callback must both get there.
    const std::vector<std::pair<const char*, std::function<void()>>> suspenders {
        { "appWillSuspend", []
            { SuspendableApplication::appWillSuspend(); } },
        { "suspended", [this]
            { app->suspended(); } },
    };

    const std::vector<std::pair<const char*, std::function<void()>>> resumers {
        { "appWillResume", []
            { SuspendableApplication::appWillResume(); } },
        { "resumed", [this]
            { app->resumed(); } },
    };

    for (size_t i = 0; i < suspenders.size(); ++i)
    {
        SCOPED_TRACE (suspenders[i].first);
        ASSERT_TRUE (net().isThreadRunning());

        suspenders[i].second();

        EXPECT_FALSE (net().isThreadRunning());
        EXPECT_FALSE (net().isConnected());

        for (const auto& command : LinkCommands::all())
            EXPECT_FALSE (command.call (net())) << command.what;

        for (const auto& [name, query] : queries)
            EXPECT_FALSE (query (net())) << name;

        // A failed command while idle must not restart the search.
        EXPECT_FALSE (net().isThreadRunning());

        resumers[i].second();
        EXPECT_TRUE (net().isThreadRunning());
    }
}

TEST_F (ApplicationTest, ResumeWhileSearchingLeavesTheSearchAlone)
{
    ASSERT_TRUE (net().isThreadRunning());
    const auto searchThread = net().getThreadId();

    SuspendableApplication::appWillResume();
    app->resumeApp();

    EXPECT_TRUE (net().isThreadRunning());
    EXPECT_EQ (net().getThreadId(), searchThread);
}

TEST (ApplicationEntryPoints, DoNothingWithoutARunningApplication)
{
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr);

    LpNet unrelatedLink;
    SuspendableApplication::appWillSuspend();
    SuspendableApplication::appWillResume();

    EXPECT_TRUE (unrelatedLink.isThreadRunning());
}

TEST (ResumeNotices, TheRepeatOfAWakeIsTheSameWake)
{
    constexpr auto same = (juce::uint32) ResumeNotices::sameWakeMs;

    struct Notice
    {
        char kind; // 'r' resume, 's' suspend
        juce::uint32 atMs;
        bool startsAWake;
    };

    const std::vector<std::pair<const char*, std::vector<Notice>>> cases {
        { "one wake, two notices (automatic, then from suspend)", { { 'r', 1000, true }, { 'r', 1400, false } } },
        { "the repeat just inside the window", { { 'r', 1000, true }, { 'r', 1000 + same - 1, false } } },
        { "a wake after the window", { { 'r', 1000, true }, { 'r', 1000 + same, true } } },
        { "a suspend in between: a new wake", { { 'r', 1000, true }, { 's', 1100, false }, { 'r', 1200, true } } },
        { "across the counter's wrap", { { 'r', 0xffffff00u, true }, { 'r', 0x100u, false }, { 'r', 0xffffff00u + same, true } } },
    };

    for (const auto& [what, notices] : cases)
    {
        SCOPED_TRACE (what);
        ResumeNotices filter;

        for (const auto& notice : notices)
        {
            if (notice.kind == 's')
                filter.suspended();
            else
                EXPECT_EQ (filter.resumed (notice.atMs), notice.startsAWake) << "at " << notice.atMs;
        }
    }
}

// JUCE's Windows window calls resumed() for each of the two power notices of
// a wake: the second must leave the connection the first one made.
TEST_F (ApplicationTest, TheSecondResumeNoticeOfAWakeKeepsTheConnection)
{
    SKIP_UNLESS_PRIVATE_NETWORK();

    PollResponder responder;
    TcpListener listener;
    ASSERT_TRUE (responder.isOpen() && listener.isOpen());
    responder.setReplies ({ WireFrames::discoveryReply (0x7f000001u, listener.getPort()) });
    constexpr int deadlineMs = 10000;

    auto peer = listener.accept (deadlineMs);
    ASSERT_NE (peer, nullptr);

    app->suspended();
    EXPECT_FALSE (net().isThreadRunning());

    app->resumed();
    peer = listener.accept (deadlineMs);
    ASSERT_NE (peer, nullptr) << "the first notice connects again";
    ASSERT_TRUE (TestNetwork::waitUntil ([this]
        { return net().isConnected(); },
        deadlineMs));

    app->resumed();
    std::vector<unsigned char> received;
    EXPECT_FALSE (peer->waitForClose (500, received)) << "the second notice dropped the connection";
    EXPECT_TRUE (net().isConnected());

    // The entry point itself still reconnects, as a platform that calls it expects.
    SuspendableApplication::appWillResume();
    EXPECT_TRUE (peer->waitForClose (deadlineMs, received));
}
