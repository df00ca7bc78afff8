#pragma once

#include <stdexcept>
#include <string>

namespace ferundo {

// A platform service that could not be had; the program ends with this one line.
struct Failure : std::runtime_error {
    Failure(const std::string& what_failed, const std::string& reason)
        : std::runtime_error(what_failed + ": " + reason) {}
    // One already put in words, by another process.
    explicit Failure(const std::string& said) : std::runtime_error(said) {}
};

}  // namespace ferundo
