// Pairing by the six-digit code, in headless Chromium as a phone, against
// corvel --serve (no window): the code it prints pairs; wrong codes are
// refused, then limited with a time to try again, and the limit never
// blocks pairing by the QR address. Inside the private network.

#include "ConsoleEvents.h"
#include "browser/BrowserSession.h"
#include "browser/HttpExchange.h"
#include "network/TestNetwork.h"
#include "remote/RemoteServer.h"

#include <gtest/gtest.h>

#include <regex>

#ifndef CORVEL_E2E_OUTPUT
#error "CORVEL_E2E_OUTPUT must name the folder for logs and screenshots"
#endif

namespace
{
constexpr int timeoutMs = 30000;
const std::string home = "http://127.0.0.1:" + std::to_string (RemoteServer::defaultPort) + "/";

const std::string isLive = "return document.body.classList.contains('panel') && !document.body.classList.contains('offline');";
const std::string isPairing = "return document.body.classList.contains('pairing');";

class ServeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = juce::File (CORVEL_E2E_OUTPUT).getChildFile (std::string (info->test_suite_name()) + "." + info->name());
        folder.deleteRecursively();
        folder.createDirectory();

        ASSERT_TRUE (console.start()) << console.getError();

        ChildProcess::Options options;
        options.output = ChildProcess::Stream::pipe;
        options.logPath = folder.getChildFile ("corvel.log").getFullPathName().toStdString();
        ASSERT_TRUE (corvel.start ({ CORVEL_APP_PATH, "--serve", std::to_string (RemoteServer::defaultPort) }, options)) << corvel.getError();

        // The first address line names the pairing address and the code.
        std::string printed;

        for (int lines = 0; lines < 200 && (pairAddress.empty() || code.empty()); ++lines)
        {
            const auto line = corvel.readLine (timeoutMs);

            if (! line)
                break;

            printed += *line + "\n";
            std::smatch found;

            if (pairAddress.empty() && std::regex_search (*line, found, std::regex ("(" + home + "pair/[0-9A-Za-z]+)")))
                pairAddress = found[1];

            // The code: six digits (maybe as 3 + 3) once the addresses are taken out.
            const auto rest = std::regex_replace (*line, std::regex ("http://\\S+"), "");

            if (code.empty() && std::regex_search (rest, found, std::regex ("\\b(\\d{3}) ?(\\d{3})\\b")))
                code = found[1].str() + found[2].str();
        }

        ASSERT_FALSE (pairAddress.empty()) << "corvel --serve printed no pairing address:\n"
                                           << printed;
        ASSERT_FALSE (code.empty()) << "corvel --serve printed no six-digit code:\n"
                                    << printed;

        browsers = std::make_unique<ChromeDriver> (folder.getChildFile ("browser"));
        ASSERT_TRUE (browsers->start()) << browsers->getError();
    }

    void TearDown() override
    {
        devices.clear();
        browsers = nullptr;
        corvel.stop();
    }

    BrowserSession* openPhone()
    {
        auto browser = browsers->open (ChromeDriver::Device::phone);
        EXPECT_NE (browser, nullptr) << browsers->getError();
        devices.push_back (std::move (browser));
        return devices.back().get();
    }

    /** Types the code into the pairing form and sends it; true once the answer has loaded. */
    bool enterCode (BrowserSession& phone, const std::string& typed)
    {
        const auto input = phone.find ("#code");
        const auto submit = phone.find ("#pair-submit");

        if (! input || ! submit)
            return false;

        phone.script ("window.pairingFormStillHere = true;");
        return phone.type (*input, typed) && phone.click (*submit)
               && phone.waitFor ("return window.pairingFormStillHere !== true && document.readyState === 'complete';", timeoutMs);
    }

    std::string pageText (BrowserSession& phone)
    {
        const auto value = phone.script ("return document.body.textContent;");
        return value && value->is_string() ? value->get<std::string>() : std::string();
    }

    juce::File folder;
    ConsoleProcess console;
    ChildProcess corvel;
    std::string pairAddress, code;
    std::unique_ptr<ChromeDriver> browsers;
    std::vector<std::unique_ptr<BrowserSession>> devices;
};

TEST_F (ServeTest, TheCodePairsAndWrongCodesAreRefusedThenLimitedButNeverTheQrAddress)
{
    // The right code pairs.
    auto* phone = openPhone();
    ASSERT_NE (phone, nullptr);
    ASSERT_TRUE (phone->navigate (home));
    ASSERT_TRUE (phone->waitFor (isPairing, timeoutMs)) << "no pairing form without a session";
    ASSERT_TRUE (enterCode (*phone, code));
    EXPECT_TRUE (phone->waitFor (isLive, timeoutMs)) << "the printed code did not pair: " << pageText (*phone);

    // Wrong codes from another browser: refused, then limited, the right one too.
    auto wrong = code;
    wrong.back() = wrong.back() == '9' ? '0' : (char) (wrong.back() + 1);
    auto* guesser = openPhone();
    ASSERT_NE (guesser, nullptr);
    ASSERT_TRUE (guesser->navigate (home));
    ASSERT_TRUE (guesser->waitFor (isPairing, timeoutMs));

    bool limited = false;

    for (int attempt = 1; attempt <= 25 && ! limited; ++attempt)
    {
        SCOPED_TRACE (attempt);
        ASSERT_TRUE (enterCode (*guesser, wrong));
        ASSERT_TRUE (guesser->waitFor (isPairing, timeoutMs)) << "a wrong code paired";
        const auto said = pageText (*guesser);
        limited = said.find ("Try again in") != std::string::npos;
        EXPECT_TRUE (limited || said.find ("Wrong code") != std::string::npos) << said;

        EXPECT_FALSE (attempt == 1 && limited) << "limited from the first wrong code";
    }

    ASSERT_TRUE (limited) << "25 wrong codes and no limit";
    ASSERT_TRUE (enterCode (*guesser, code));
    EXPECT_TRUE (guesser->waitFor (isPairing, timeoutMs)) << "the right code got through the limit";
    EXPECT_NE (pageText (*guesser).find ("Try again in"), std::string::npos);

    // The limit holds the code back, never the QR address.
    ASSERT_TRUE (guesser->navigate (pairAddress));
    EXPECT_TRUE (guesser->waitFor (isLive, timeoutMs)) << "the limit blocked pairing by the QR address: " << pageText (*guesser);
}
} // namespace
