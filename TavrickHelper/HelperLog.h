#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavrick {

// Where the helper's daemon writes what it does: the system log, under the
// helper's subsystem and the category "Helper". Tests put a recorder in its
// place to read the exact lines.
class HelperLog {
public:
    virtual ~HelperLog() = default;
    virtual void info(const std::string& line) = 0;
    virtual void error(const std::string& line) = 0;

    // The log of the running program (Qt's logging, sent to the journal).
    static std::shared_ptr<HelperLog> system();
};

// Keeps every line, for tests.
class RecordingHelperLog final : public HelperLog {
public:
    struct Line {
        bool error = false;
        std::string text;
        bool operator==(const Line&) const = default;
    };
    void info(const std::string& line) override { lines.push_back({false, line}); }
    void error(const std::string& line) override { lines.push_back({true, line}); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& line : lines) out.push_back(line.text);
        return out;
    }
    std::vector<Line> lines;
};

} // namespace tavrick
