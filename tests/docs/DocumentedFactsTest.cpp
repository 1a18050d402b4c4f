// Every number the operator's texts give for something the code defines (a
// port, a bound, a count, the version, a key) is compared with the code, so a
// change to either shows here rather than in a manual that quietly lies.

#include "app/CommandLine.h"
#include "app/ResumeNotices.h"
#include "link/ConnectionRace.h"
#include "link/LpNet.h"
#include "link/RetryPause.h"
#include "mirror/RoundClock.h"
#include "remote/CodeLimiter.h"
#include "remote/OscReader.h"
#include "remote/OscServer.h"
#include "remote/OscSubscribers.h"
#include "remote/OscTransport.h"
#include "remote/RemoteMessage.h"
#include "remote/RemoteServer.h"
#include "remote/WebServer.h"
#include "ui/LivePanelComponent.h"
#include "ui/LivePanelLayout.h"
#include "ui/PagePickerComponent.h"
#include "ui/PanelKeys.h"

#include <CorvelVersion.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace
{
std::string readSourceFile (const std::string& relativePath)
{
    std::ifstream in (std::string (CORVEL_SOURCE_DIR) + "/" + relativePath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::vector<std::string> documents { "README.md", "packaging/corvel.1.in", "packaging/corvel-console.1.in" };

// How a text writes one fact: the pattern's first group is the value.
struct Fact
{
    std::string what;
    std::string pattern;
    std::string value;
};

const std::vector<Fact> facts {
    { "the discovery port", R"(UDP port (\d+))", std::to_string (LpNet::discoveryPort) },
    { "the discovery port", R"(default (\d+), the port Corvel polls)", std::to_string (LpNet::discoveryPort) },
    { "the console's TCP port", R"(TCP port (\d+))", std::to_string (CommandLine::defaultConsolePort) },
    { "the console's TCP port", R"(\(TCP, default\s+(\d+)\))", std::to_string (CommandLine::defaultConsolePort) },
    { "the console's TCP port", R"(\(default (\d+)\)\.)", std::to_string (CommandLine::defaultConsolePort) },
    { "the console's TCP port", R"((\d+) by default\))", std::to_string (CommandLine::defaultConsolePort) },
    { "the number of pages", R"((\d+) pages)", std::to_string (PagePickerComponent::numPages) },
    { "the number of recalls", R"((\d+) recalls)", std::to_string (LivePanelComponent::numRecalls) },
    { "the number of recalls", R"(of (\d+) named)", std::to_string (LivePanelComponent::numRecalls) },
    { "the width of the wide layout", R"(From (\d+) pixels wide)", std::to_string (LivePanelLayout::widestLandscape + 1) },
    { "the wait for a reply byte", R"((\d+) ms per byte)", std::to_string (LpNet::replyByteTimeoutMs) },
    { "the wait for a whole reply", R"((\d+) ms reply bound)", std::to_string (LpNet::wholeReplyTimeoutMs) },
    { "the wait for a whole reply", R"(ms per byte and (\d+) ms)", std::to_string (LpNet::wholeReplyTimeoutMs) },
    { "the search's pause", R"((\d+) ms pause)", std::to_string (LpNet::searchPauseMs) },
    { "the pace of the mirror's rounds", R"(\(every (\d+) ms, every)", std::to_string (RoundClock::paceMs) },
    { "the pace of a round of all recalls", R"(every (\d+) ms with all)", std::to_string (RoundClock::paceFor (LivePanelComponent::numRecalls + 2)) },
    { "the longest pause before a retry", R"(grows from half a second to (\d+) s)", std::to_string (RetryPause::longestMs / 1000) },
    { "the name cap", R"(name longer than (\d+) bytes)", std::to_string (LpNet::maxNameLength) },
    { "the search's wait on an interface", R"(pause plus (\d+) ms)", std::to_string (LpNet::replyWaitMs) },
    { "the search's head start", R"(each\s+(\d+) ms after the one before)", std::to_string (ConnectionRace::headStartMs) },
    { "the consoles one host puts in the race", R"(at\s+most\s+(\d+)\s+(?:consoles\s+)?in\s+the\s+race)", std::to_string (ConsoleSearch::consolesPerSenderPerPoll) },
    { "how long a console counts as answering", R"(within\s+the\s+last\s+(\d+)\s+s)", std::to_string (ConsoleRoster::answeringForMs / 1000) },
    { "how long a second resume notice is the same wake", R"(within\s+(\d+)\s+s\s+of\s+the\s+first)", std::to_string (ResumeNotices::sameWakeMs / 1000) },
    { "the remote's port", R"((\d+)\s+unless\s+(?:told\s+otherwise|given))", std::to_string (RemoteServer::defaultPort) },
    { "the remote's port", R"(corvel:\s+port\s+(\d+)\s+is\s+in\s+use)", std::to_string (RemoteServer::defaultPort) },
    { "wrong codes from one address", R"(at\s+most\s+(\d+)\s+wrong\s+codes\s+a\s+minute)", std::to_string (CodeLimiter::perAddressLimit) },
    { "wrong codes from one address", R"(limited\s+to\s+(\d+)\s+a\s+minute\s+from\s+one\s+address)", std::to_string (CodeLimiter::perAddressLimit) },
    { "wrong codes from all addresses", R"(and\s+(\d+)\s+a\s+minute\s+in\s+all)", std::to_string (CodeLimiter::overallLimit) },
    { "devices at once", R"(at\s+most\s+(\d+)\s+devices\s+at\s+once)", std::to_string (RemoteServer::maxDevices) },
    { "the request limit", R"(request\s+lines\s+and\s+headers\s+of\s+at\s+most\s+(\d+)\s+KiB)", std::to_string (WebServer::maxHeaderBytes / 1024) },
    { "the message limit", R"(messages\s+of\s+at\s+most\s+(\d+)\s+KiB)", std::to_string (RemoteMessage::maxIncomingBytes / 1024) },
    { "QR pairing without a window", R"(open\s+for\s+(\d+)\s+minutes\s+from\s+the\s+start)", std::to_string (RemoteServer::headlessPairingMinutes) },
    { "the OSC port", R"(OSC on port (\d+))", std::to_string (OscServer::defaultPort) },
    { "the OSC port", R"(OSC port (\d+))", std::to_string (OscServer::defaultPort) },
    { "the OSC port", R"(oscsend 127\.0\.0\.1 (\d+))", std::to_string (OscServer::defaultPort) },
    { "the OSC port", R"(localport=(\d+))", std::to_string (OscServer::defaultPort) },
    { "the OSC port", R"(send port (\d+))", std::to_string (OscServer::defaultPort) },
    { "the OSC port", R"(--send 127\.0\.0\.1:(\d+))", std::to_string (OscServer::defaultPort) },
    { "an OSC subscription's lifetime", R"(lasts (\d+) s without a renewal)", std::to_string (OscSubscribers::defaultLifetime.count() / 1000) },
    { "the OSC commands per sender", R"(at most\s+(\d+) commands a second)", std::to_string (OscTransport::requestsPerSecond) },
    { "the OSC commands waiting", R"(at most (\d+) waiting)", std::to_string (OscServer::maxQueuedRequests) },
    { "the size of a bundle sent", R"(bundles of at most (\d+) bytes)", std::to_string (OscTransport::maxSentPacketSize) },
    { "the number of OSC subscribers", R"(at most (\d+) subscribers)", std::to_string (OscSubscribers::maxSubscribers) },
    { "the largest OSC packet read", R"(Packets of more than (\d+) bytes)", std::to_string (OscReader::maxPacketSize) },
    { "the broken OSC packets a TCP client may send", R"(broken packets more than (\d+)\s+times)", std::to_string (OscTransport::maxBrokenPackets) },
    { "the version", R"(corvel_([0-9.]+)_amd64\.deb)", CorvelVersion::appVersion },
    { "the version", R"(Corvel-([0-9.]+)-(?:setup\.exe|portable\.zip))", CorvelVersion::appVersion },
};

// Each text's value for each fact it writes; a fact no text writes counts as a failure.
TEST (DocumentedFacts, EveryTextGivesWhatTheCodeDefines)
{
    for (const auto& fact : facts)
    {
        int seen = 0;

        for (const auto& document : documents)
        {
            const auto text = readSourceFile (document);
            ASSERT_FALSE (text.empty()) << document;
            const std::regex pattern (fact.pattern);

            for (std::sregex_iterator it (text.begin(), text.end(), pattern), end; it != end; ++it, ++seen)
                EXPECT_EQ ((*it)[1].str(), fact.value) << fact.what << " in " << document << ": \"" << (*it)[0].str() << "\"";
        }

        EXPECT_GT (seen, 0) << "no text writes " << fact.what << " as /" << fact.pattern << "/";
    }
}

// The README's key table names exactly the keys the panel answers.
TEST (DocumentedFacts, TheKeyTableNamesEveryBoundKeyAndNoOther)
{
    const auto readme = readSourceFile ("README.md");
    const auto start = readme.find ("| Key | Action |");
    ASSERT_NE (start, std::string::npos);
    const auto end = readme.find ("\n\n", start);
    const auto table = readme.substr (start, end - start);

    // The key column: the backticked names before the row's second bar.
    std::set<std::string> documented;
    std::istringstream rows (table);

    for (std::string row; std::getline (rows, row);)
    {
        const auto keyColumn = row.substr (0, row.find ('|', 1));
        const std::regex name ("`([^`]+)`");

        for (std::sregex_iterator it (keyColumn.begin(), keyColumn.end(), name), last; it != last; ++it)
            documented.insert ((*it)[1].str());
    }

    std::set<std::string> bound;

    for (const auto& binding : PanelKeys::getBindings())
        bound.insert (binding.keyName.toStdString());

    EXPECT_EQ (documented, bound);
}
} // namespace
