#pragma once

#include <string>

namespace ferundo::replay {

// What SIGINT, SIGTERM and SIGHUP (Ctrl-C, a kill, a closed terminal) do to
// the replay tool while one of these lives. Only one lives at a time.
//
// Made with a file's name, the handler removes that file (one being written
// that must never stay half made) and the program ends as the signal ends
// it, which a shell shows as status 130, 143 or 129. Made without, it only
// notes the signal, for a frame loop to end its run, keep it, and then end
// as the signal would (endIfCaught).
class StopSignals {
public:
    StopSignals();
    explicit StopSignals(const std::string& remove_on_signal);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Ends the program as the signal that came would have; returns if none came.
    void endIfCaught() const;

private:
    std::string remove_;
};

// Whether a StopSignals made without a file has seen a signal: checked once a frame.
bool stopSignalCaught();

// A write past the file size limit (ulimit -f) then fails with EFBIG, which
// the tool reports in its one line, instead of SIGXFSZ killing it unheard.
void ignoreFileSizeSignal();

}  // namespace ferundo::replay
