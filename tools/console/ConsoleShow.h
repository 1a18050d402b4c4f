#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

/** The state of the simulated console: its pages of named recalls, which of
    them are active, the grand master and the active sequence.

    Pages and recalls are counted from 0, as on the wire.
*/
class ConsoleShow final
{
public:
    static constexpr int numPages = 24;
    static constexpr int recallsPerPage = 48;

    enum class Motion
    {
        stop,
        reverse,
        bally,
        forward,
        step
    };

    /** Starts with the built-in demo show. */
    ConsoleShow();

    /** Replaces every name with those of a text file, one per line (line 1 is
        recall 0 of page 0, line 49 recall 0 of page 1). Returns false, leaving
        the show as it was, if the file cannot be read.
    */
    bool loadNames (const std::string& path, std::string& error);

    /** True once names were loaded from a file. */
    bool isFromFile() const { return fromFile; }

    int getPage() const { return page; }

    /** Makes page the current one; false (and no change) for 24 and above. */
    bool setPage (int newPage);

    /** The recalls that a change put out (with exclusive recalls), or nothing
        when the recall number was out of range and nothing changed.
    */
    using PutOut = std::optional<std::vector<int>>;

    /** With exclusive recalls, firing a recall or putting one on puts every
        other recall of the current page out.
    */
    void setExclusiveRecalls (bool exclusive) { exclusiveRecalls = exclusive; }

    /** Toggles a recall on the current page, as the wire's recall command does. */
    PutOut fireRecall (int recall);

    /** Puts a recall of the current page on or off. */
    PutOut setRecallActive (int recall, bool active);

    /** Renames a recall of the current page; false (and no change) if out of range. */
    bool setRecallName (int recall, const std::string& name);

    /** The name of a recall on the current page, empty if out of range. */
    std::string getRecallName (int recall) const;

    /** Whether a recall on the current page is active; false if out of range. */
    bool isRecallActive (int recall) const;

    int getGrandMasterLevel() const { return grandMasterLevel; }
    void setGrandMasterLevel (int level) { grandMasterLevel = level; }

    int getGrandMasterFade() const { return grandMasterFade; }
    void setGrandMasterFade (int rate) { grandMasterFade = rate; }

    Motion getMotion() const { return motion; }
    void setMotion (Motion newMotion) { motion = newMotion; }

    int getTapCount() const { return tapCount; }
    void tap() { ++tapCount; }

    static const char* motionName (Motion m);

private:
    struct Recall
    {
        std::string name;
        bool active = false;
    };

    using Page = std::array<Recall, recallsPerPage>;

    static bool isValidRecall (int recall) { return recall >= 0 && recall < recallsPerPage; }
    void loadDemoNames();
    std::vector<int> putOthersOut (int recall);

    std::array<Page, numPages> pages;
    int page = 0;
    int grandMasterLevel = 0;
    int grandMasterFade = 0;
    int tapCount = 0;
    Motion motion = Motion::stop;
    bool fromFile = false;
    bool exclusiveRecalls = false;
};
