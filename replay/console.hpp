#pragma once

namespace ferundo::replay {

// The tool in a Windows console. For the run, the console shows the tool's
// UTF-8 as text (its output code page set to UTF-8, then set back); a pipe
// or a file still gets the bytes as they are. A console that Explorer opened
// for the tool alone (a double click, a script dragged onto it) closes with
// the tool, so then the tool waits for a key before it ends. Elsewhere none
// of this applies and nothing changes.
class Console {
public:
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Standard input is a console: a script would have to be typed there,
    // as nobody who double-clicked the tool would guess.
    bool typedInput() const;
    // What to do instead, a few lines for such a user.
    static const char* howToStart();

#ifdef _WIN32
private:
    unsigned output_code_page_ = 0;  // the console's own, set back at the end; 0 for none
    bool own_ = false;
#endif
};

// Whether this process is the only one on its console, which it then shares
// with no command prompt: Explorer opened it for the tool.
bool ownConsole();

}  // namespace ferundo::replay
