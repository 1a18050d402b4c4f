// Corvel.exe's page under Wine: the Windows build serves its panel (--remote)
// on a private X server inside the private network, and Linux's headless
// Chromium, as a phone, pairs by the QR code the window shows and drives the
// Linux simulated console through it. The Wine prefix is the binary's own
// (CORVEL_WINE_PREFIX), made by the first test.

#include "RemoteTestFixture.h"
#include "WineCorvel.h"

#ifndef CORVEL_WINE_PREFIX
#error "CORVEL_WINE_PREFIX must name the Wine prefix of the tests"
#endif

namespace
{
using namespace RemoteTesting;

class WineRemoteTest : public RemoteTest
{
protected:
    CorvelLauncher launcher() override
    {
        const auto why = WineCorvel::prepare (prefix(), folder.getChildFile ("wineboot.log"));

        if (! why.empty())
            ADD_FAILURE() << why;

        return WineCorvel::launcher (prefix());
    }

    void TearDown() override
    {
        RemoteTest::TearDown();

        // Corvel.exe and its X server end now, so that Wine's server goes with them before the next test.
        session = nullptr;
        EXPECT_TRUE (WineCorvel::waitForNoServer (prefix()))
            << "Wine's server of " << prefix().getFullPathName() << " (process " << WineCorvel::findServer (prefix()) << ") outlived Corvel.exe";
    }

    static juce::File prefix() { return juce::File (CORVEL_WINE_PREFIX); }
};

TEST_F (WineRemoteTest, APhonePairsByTheQrCodeSeesTheDeskAndSendsItsFrames)
{
    auto* phone = pairedDevice (Device::phone);
    ASSERT_NE (phone, nullptr);
    EXPECT_TRUE (phone->waitFor ("return document.getElementById('status').textContent === 'Connected';", eventTimeoutMs));

    ASSERT_TRUE (console->desk ("on 3"));
    EXPECT_TRUE (phone->waitFor (Page::recallShows (3, true), eventTimeoutMs));

    EXPECT_EQ (framesOfTouch (*phone, tile (5)), Frames { WireFrames::make (WireFrames::recall, 4) });
    EXPECT_EQ (framesOfTouch (*phone, command ("stop")), Frames { stopFrame });
    EXPECT_TRUE (framesOfQuietTouch (*phone, master ("fulloff")).empty()) << "a tap on full off acted";
}
} // namespace
