#pragma once

#include "link/LpNet.h"
#include "wire/WireFrames.h"

#include <functional>
#include <vector>

/**
    Every command of the link, each with the argument it is called with and
    the frame it must send, for the tests that call them all: what goes on
    the wire while connected, and that each fails at once while not. The
    frames' argument halves are worked out by hand, to check the link's
    encoder; out-of-range arguments show the clamping.
*/
namespace LinkCommands
{
struct Command
{
    const char* what;
    std::function<bool (LpNet&)> call;
    WireFrames::Bytes frame;
};

inline const std::vector<Command>& all()
{
    const auto frame = [] (unsigned char code, unsigned char a, unsigned char b, unsigned char c, unsigned char d)
    { return WireFrames::Bytes { WireFrames::frameStart, code, a, b, c, d }; };

    // clang-format off
    static const std::vector<Command> commands {
        { "setGM(8192)", [] (LpNet& n) { return n.setGM (8192); }, frame (0x00, 0x40, 0x00, 0x00, 0x00) },
        { "setGM(0)", [] (LpNet& n) { return n.setGM (0); }, frame (0x00, 0x00, 0x00, 0x00, 0x00) },
        { "setGM(16384)", [] (LpNet& n) { return n.setGM (16384); }, frame (0x00, 0x00, 0x00, 0x00, 0x00) },
        { "setGM(65535)", [] (LpNet& n) { return n.setGM (65535); }, frame (0x00, 0x7f, 0x7f, 0x00, 0x00) },
        { "setGM(65536)", [] (LpNet& n) { return n.setGM (65536); }, frame (0x00, 0x00, 0x00, 0x00, 0x00) },
        { "setGM(-1)", [] (LpNet& n) { return n.setGM (-1); }, frame (0x00, 0x7f, 0x7f, 0x00, 0x00) },
        { "fadeGM(3)", [] (LpNet& n) { return n.fadeGM (3); }, frame (0x01, 0x00, 0x03, 0x00, 0x00) },
        { "fadeGM(0)", [] (LpNet& n) { return n.fadeGM (0); }, frame (0x01, 0x00, 0x03, 0x00, 0x00) },
        { "fadeGM(10)", [] (LpNet& n) { return n.fadeGM (10); }, frame (0x01, 0x00, 0x03, 0x00, 0x00) },
        { "fadeGM(1)", [] (LpNet& n) { return n.fadeGM (1); }, frame (0x01, 0x00, 0x01, 0x00, 0x00) },
        { "fadeGM(-2)", [] (LpNet& n) { return n.fadeGM (-2); }, frame (0x01, 0x7f, 0x7e, 0x00, 0x00) },
        { "fadeGM(-3)", [] (LpNet& n) { return n.fadeGM (-3); }, frame (0x01, 0x7f, 0x7d, 0x00, 0x00) },
        { "fadeGM(-10)", [] (LpNet& n) { return n.fadeGM (-10); }, frame (0x01, 0x7f, 0x7d, 0x00, 0x00) },
        { "activeStop()", [] (LpNet& n) { return n.activeStop(); }, frame (0x03, 0x00, 0x00, 0x00, 0x00) },
        { "activeReverse()", [] (LpNet& n) { return n.activeReverse(); }, frame (0x03, 0x00, 0x00, 0x00, 0x01) },
        { "activeBally()", [] (LpNet& n) { return n.activeBally(); }, frame (0x03, 0x00, 0x00, 0x00, 0x02) },
        { "activeForward()", [] (LpNet& n) { return n.activeForward(); }, frame (0x03, 0x00, 0x00, 0x00, 0x03) },
        { "activeStep()", [] (LpNet& n) { return n.activeStep(); }, frame (0x03, 0x00, 0x00, 0x00, 0x04) },
        { "activeTap()", [] (LpNet& n) { return n.activeTap(); }, frame (0x0f, 0x00, 0x00, 0x00, 0x00) },
        { "doRecall(47)", [] (LpNet& n) { return n.doRecall (47); }, frame (0x14, 0x00, 0x2f, 0x00, 0x00) },
        { "doRecall(28)", [] (LpNet& n) { return n.doRecall (28); }, frame (0x14, 0x00, 0x1c, 0x00, 0x00) },
        { "doRecall(-3)", [] (LpNet& n) { return n.doRecall (-3); }, frame (0x14, 0x7f, 0x7d, 0x00, 0x00) },
        { "setPage(0)", [] (LpNet& n) { return n.setPage (0); }, frame (0x12, 0x00, 0x00, 0x00, 0x00) },
        { "setPage(200)", [] (LpNet& n) { return n.setPage (200); }, frame (0x12, 0x01, 0x48, 0x00, 0x00) },
        { "setPage(-2)", [] (LpNet& n) { return n.setPage (-2); }, frame (0x12, 0x7f, 0x7e, 0x00, 0x00) },
    };
    // clang-format on

    return commands;
}
} // namespace LinkCommands
