// What a file system back end that copies in chunks tells a front end while it copies, so the
// front end can show progress, stop a copy and say why an input added less than it should.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Why an input adds nothing, or stops early.
enum class InputProblem {
    CannotOpen,   // with the system's error number
    ReadError,    // part-way, with the system's error number; the bytes before it are kept
    IsTheOutput,  // the output being written, by any of its names: never read
};

class CopyObserver {
public:
    virtual ~CopyObserver() = default;
    // Called before each chunk of an input with the bytes the chunk before it added (0 before the
    // first). False stops the copy: it then counts as a failed write, and the output takes no
    // further writes.
    virtual bool proceed(int64_t bytesCopied) = 0;
    // systemError is the error number (errno) where the problem has one, else 0.
    virtual void inputProblem(const std::string& enginePath, InputProblem problem, int systemError) = 0;
};

}  // namespace platform
