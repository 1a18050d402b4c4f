#pragma once

#include "ConsoleMirror.h"

/**
    The words of the status line and what explains them, from a mirror's
    snapshot alone: "Searching..." or "Connected", and when several consoles
    answer "Connected: " and which one (its address, and its port too when
    another answering console shares the address). Every view of the status
    (the window, the web page) shows the same words.
*/
struct ConsoleStatus final
{
    juce::String text;
    juce::String tooltip; // why: where it searches or is connected, and any retry pause
    juce::String title; // for an accessibility client, when it says more than text; else empty

    /** howToChoose ends the note about several consoles ("press C or click
        here"); empty leaves that part out. */
    static ConsoleStatus of (const ConsoleMirror::Snapshot& snapshot, const juce::String& howToChoose = {});

    bool operator== (const ConsoleStatus& other) const noexcept { return text == other.text && tooltip == other.tooltip && title == other.title; }
    bool operator!= (const ConsoleStatus& other) const noexcept { return ! operator== (other); }
};
