#include "app/NewProjectApplication.h"
#include "consoles/ConsoleProcess.h"

#include <gtest/gtest.h>

namespace
{
// Does no work: JUCE takes a non-null createInstance to mean a standalone app, so its address is
// what counts.
juce::JUCEApplicationBase* createNothing()
{
    return nullptr;
}

struct AddressCase
{
    const char* name;
    bool named; // given as --console gives it
    bool polls;
};

const std::vector<AddressCase> addressCases = {
    { "console named on the command line", true, false },
    { "no console named", false, true },
};
} // namespace

TEST (ConsoleAddress, ANamedConsoleIsConnectedWithoutAnyPoll)
{
    for (const auto& c : addressCases)
    {
        SCOPED_TRACE (c.name);
        ConsoleProcess console;
        ASSERT_TRUE (console.start ({ "--port", "0" })) << console.getError();

        // The application object is built without its window, posing as a standalone app.
        juce::JUCEApplicationBase::createInstance = &createNothing;
        {
            auto app = c.named ? std::make_unique<NewProjectApplication> ("127.0.0.1", console.getTcpPort())
                               : std::make_unique<NewProjectApplication>();
            EXPECT_TRUE (console.waitForEvent (ConsoleProcess::event ("connected")));
            // The console logs the accept a moment before the link hands the socket over.
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) ConsoleProcess::defaultTimeoutMs;

            while (! app->getNet().isConnected() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (10);

            EXPECT_TRUE (app->getNet().isConnected());
            EXPECT_EQ (app->getNet().getConsoleDescription(), "127.0.0.1:" + juce::String (console.getTcpPort()));
        }
        // Cleared after the inner scope has destroyed the application, so the next case starts
        // afresh.
        juce::JUCEApplicationBase::createInstance = nullptr;

        const auto events = console.eventsSnapshot();
        EXPECT_EQ (std::any_of (events.begin(), events.end(), ConsoleProcess::event ("poll")), c.polls);
    }
}
