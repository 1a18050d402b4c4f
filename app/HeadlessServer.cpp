#include "HeadlessServer.h"

#include "CorvelVersion.h"
#include "DesktopPlatform.h"
#include "link/LpNet.h"
#include "mirror/ConsoleMirror.h"
#include "remote/IoThread.h"
#include "remote/QrCode.h"
#include "remote/RemoteServer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace
{
juce::String programName()
{
    return juce::String (CorvelVersion::appName).toLowerCase();
}

/**
    What the terminal's threads (the one that takes interrupts, the one that
    reads Enter) may post to the message loop: only while it runs.
*/
struct LoopGate
{
    std::mutex lock;
    bool open = false, interrupted = false;

    /** Ends the loop, now or as soon as it runs. */
    void interrupt()
    {
        std::lock_guard<std::mutex> guard (lock);
        interrupted = true;

        if (open)
            juce::MessageManager::callAsync ([]
                { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    }

    void post (std::function<void()> work)
    {
        std::lock_guard<std::mutex> guard (lock);

        if (open)
            juce::MessageManager::callAsync (std::move (work));
    }

    void setOpen (bool isOpen)
    {
        std::lock_guard<std::mutex> guard (lock);
        open = isOpen;

        if (open && interrupted)
            juce::MessageManager::getInstance()->stopDispatchLoop();
    }
};

/** The run itself, on the message thread. */
class ServeSession final : private juce::Timer
{
public:
    ServeSession (ConsoleMirror& m, IoThread& io)
        : server (m, io)
    {
        server.onDevicesChanged = [this]
        { reportDevices(); };
    }

    ~ServeSession() override
    {
        stopTimer();
        server.onDevicesChanged = nullptr;
        server.stop();
    }

    juce::Result start (int port) { return server.start (port); }

    /** Opens pairing by QR code for the next ten minutes and prints how to pair. */
    void openPairing (bool fresh)
    {
        if (fresh)
            server.renewPairing();

        server.setPairingOpen (true);
        startTimer (RemoteServer::headlessPairingMinutes * 60 * 1000);
        printPairing();
    }

private:
    void printPairing()
    {
        const auto pairing = server.getPairing();
        std::cout << "\n";

        for (int i = 0; i < pairing.pairAddresses.size(); ++i)
        {
            std::cout << pairing.pairAddresses[i] << "  pairing code " << pairing.code << "\n"
                      << QrCode::encode (pairing.pairAddresses[i]).toTerminalText()
                      << "Or open " << pairing.addresses[i] << " and enter the code " << pairing.code
                      << ". View only: " << pairing.viewOnlyAddresses[i] << "\n\n";
        }

        std::cout << "Pairing by QR code is open for " << RemoteServer::headlessPairingMinutes
                  << " minutes; Enter opens it again with a fresh code. Ctrl+C ends serving." << std::endl;
    }

    void timerCallback() override
    {
        stopTimer();
        server.setPairingOpen (false);
        std::cout << "Pairing by QR code has closed (the code still pairs); Enter opens it again with a fresh code." << std::endl;
    }

    void reportDevices()
    {
        for (const auto& device : server.getDevices())
            if (reported.insert (device.id).second)
                std::cout << "Paired " << device.name << " (" << device.address << (device.viewOnly ? ", view only" : "") << ")" << std::endl;
    }

    RemoteServer server;
    std::set<juce::String> reported;
};
} // namespace

int HeadlessServer::run (int port, const juce::String& consoleHost, int consolePort, const Osc& osc)
{
    DesktopPlatform::attachToStartingTerminal();

    auto gate = std::make_shared<LoopGate>();

    // Before any other thread starts, so that the interrupt goes to this one.
    DesktopPlatform::catchInterrupts ([gate]
        { gate->interrupt(); });

    const DesktopPlatform::InstanceLock lock (DesktopPlatform::InstanceLock::Holder::headlessServer);

    if (lock.isHeldElsewhere())
    {
        std::cerr << programName() << ": another " << programName() << " --serve runs for this user already" << std::endl;
        return 1;
    }

    int status = 0;

    {
        juce::ScopedJuceInitialiser_GUI framework;
        auto net = consoleHost.isEmpty() ? std::make_unique<LpNet>() : std::make_unique<LpNet> (consoleHost, consolePort);
        ConsoleMirror mirror (*net);
        IoThread io;
        auto session = std::make_unique<ServeSession> (mirror, io);
        OscServer oscServer (mirror, io);
        auto oscResult = juce::Result::ok();

        if (const auto result = session->start (port); result.failed())
        {
            std::cerr << programName() << ": " << result.getErrorMessage() << std::endl;
            status = 1;
        }
        else if (osc.serve && (oscResult = oscServer.start (osc.port, osc.allowed)).failed())
        {
            std::cerr << programName() << ": OSC " << oscResult.getErrorMessage() << std::endl;
            status = 1;
        }
        else
        {
            if (osc.serve)
            {
                juce::StringArray heard { "this computer" };

                for (const auto& network : osc.allowed)
                    heard.add (network.toString());

                std::cout << "OSC on port " << oscServer.getPort() << " (UDP and TCP), heard from " << heard.joinIntoString (", ") << "." << std::endl;
            }

            session->openPairing (false);
            gate->setOpen (true);

            // Each line typed (Enter) opens pairing again with fresh secrets;
            // the thread sleeps in the read and ends with the process.
            std::thread ([gate, sessionPointer = session.get()]
                {
                    std::string line;

                    while (std::getline (std::cin, line))
                        gate->post ([sessionPointer]
                            { sessionPointer->openPairing (true); }); })
                .detach();

            juce::MessageManager::getInstance()->runDispatchLoop();
            gate->setOpen (false);
            std::cout << "Stopped serving." << std::endl;
        }

        session.reset();
        oscServer.stop();
    }

    DesktopPlatform::interruptHandled();
    return status;
}
