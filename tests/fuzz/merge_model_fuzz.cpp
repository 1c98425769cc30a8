// The segment merge over the fake seam, against a reference model written from the merge's rules:
//   - an empty list gives its error box and touches nothing;
//   - an output that cannot be created gives the run-as-administrator box and ends with code 0;
//   - the list's count is taken once; the first entry that adds bytes is copied whole, each entry
//     after it from byte 32 on, every path read when its turn comes, with the window's events
//     before and after every entry but entry 0;
//   - an input that cannot be opened adds nothing; a read error keeps what came before it;
//   - a failed write makes the run a failure whatever the size; otherwise the output's 64-bit
//     size decides: 1000 bytes or more is a success, less a failure;
//   - a failure shows its box and deletes the output; the window going away during a pump stops
//     the run at once and deletes the output without a box.
// The fuzzer picks the inputs, the platform's failures and the list edits made during the pumps.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "texts/window.h"
#include "merge/merge.h"
#include "tests/merge/fakes.h"

namespace {

using fakes::FakeFile;
using fakes::FakeFileSystem;
using fakes::FakeWindow;

struct PumpEdit {
    enum Kind { None, Remove, Append, Clear, CloseWindow } kind = None;
    size_t index = 0;  // Remove: taken modulo the list's size
    std::string path;  // Append
};

// What the model predicts and what the run did, in the same terms.
struct Outcome {
    std::vector<std::string> boxes;
    int exitCode = -1;
    bool outputExists = false;
    std::string outputBytes;
    bool fileManagerStarted = false;
};

const int64_t kSizes[] = {0, 1, 31, 32, 33, 64, 999, 1000, 1001};

std::string contentOf(int id, size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((static_cast<size_t>(id) * 37 + i * 13 + i / 256) & 0xff);
    return bytes;
}

using fakes::boxLine;

void applyEdit(const PumpEdit& edit, std::vector<std::string>& list, bool& alive) {
    switch (edit.kind) {
    case PumpEdit::None:
        break;
    case PumpEdit::Remove:
        if (!list.empty()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(edit.index % list.size()));
        break;
    case PumpEdit::Append:
        list.push_back(edit.path);
        break;
    case PumpEdit::Clear:
        list.clear();
        break;
    case PumpEdit::CloseWindow:
        alive = false;
        break;
    }
}

struct Scenario {
    std::string folder;
    std::map<std::string, FakeFile> inputs;
    std::vector<std::string> list;
    std::vector<PumpEdit> edits;  // edit k runs during pump k
    bool createFails = false;
    bool openFails = false;
    bool deleteFails = false;
    int64_t capacity = -1;
    bool sizeReported = false;
    int64_t reportedSize = 0;
};

Scenario scenarioFrom(FuzzedDataProvider& input) {
    Scenario s;
    const char* folders[] = {"C:\\clips", "C:\\clips\\", "", "D:\\\xB5\\"};
    s.folder = folders[input.ConsumeIntegralInRange<int>(0, 3)];
    const std::string output = merge::outputPath(s.folder);

    std::vector<std::string> pool;
    const int files = input.ConsumeIntegralInRange<int>(0, 5);
    for (int id = 0; id < files; ++id) {
        const std::string path = "C:\\in\\" + std::to_string(id) + ".flv";
        FakeFile file;
        const int64_t size = input.ConsumeBool() ? kSizes[input.ConsumeIntegralInRange<size_t>(0, 8)]
                                                 : input.ConsumeIntegralInRange<int64_t>(0, 1100);
        file.bytes = contentOf(id, static_cast<size_t>(size));
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: file.unreadable = true; break;
        case 1: file.readErrorAt = input.ConsumeIntegralInRange<int64_t>(0, size + 1); break;
        default: break;
        }
        s.inputs[path] = file;
        pool.push_back(path);
    }
    // Besides the inputs, an entry can name a missing file, nothing at all or the output itself.
    pool.push_back("C:\\in\\missing.flv");
    pool.push_back("");
    pool.push_back(output);
    auto pickPath = [&] { return pool[input.ConsumeIntegralInRange<size_t>(0, pool.size() - 1)]; };

    const int entries = input.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < entries; ++i) s.list.push_back(pickPath());

    const int edits = input.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < edits; ++i) {
        PumpEdit edit;
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: edit.kind = PumpEdit::Remove; edit.index = input.ConsumeIntegral<uint8_t>(); break;
        case 1: edit.kind = PumpEdit::Append; edit.path = pickPath(); break;
        case 2: edit.kind = PumpEdit::Clear; break;
        case 3: edit.kind = input.ConsumeBool() ? PumpEdit::CloseWindow : PumpEdit::None; break;
        default: break;
        }
        s.edits.push_back(edit);
    }

    s.createFails = input.ConsumeIntegralInRange<int>(0, 15) == 0;
    s.openFails = input.ConsumeIntegralInRange<int>(0, 15) == 0;
    s.deleteFails = input.ConsumeIntegralInRange<int>(0, 15) == 0;
    if (input.ConsumeIntegralInRange<int>(0, 3) == 0) s.capacity = input.ConsumeIntegralInRange<int64_t>(0, 3000);
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: s.sizeReported = true; s.reportedSize = -1; break;                       // no directory entry
    case 1: s.sizeReported = true; s.reportedSize = (int64_t{1} << 32) + 5; break;  // low 32 bits say 5
    case 2: s.sizeReported = true; s.reportedSize = 999; break;
    case 3: s.sizeReported = true; s.reportedSize = 1000; break;
    default: break;
    }
    return s;
}

Outcome predict(const Scenario& s) {
    Outcome o;
    const std::string output = merge::outputPath(s.folder);
    std::vector<std::string> list = s.list;
    if (list.empty()) {
        o.boxes.push_back(boxLine(texts::kBoxEmptyList, texts::kBoxFriendlyTitle, merge::Icon::Error));
        return o;
    }
    if (s.createFails) {
        o.boxes.push_back(boxLine(texts::kBoxCannotCreate, texts::kBoxFriendlyTitle, merge::Icon::Warning));
        o.exitCode = 0;
        return o;
    }

    std::string written;
    bool writeFailed = false;
    // An input's bytes from `from` up to its end or its read error; nothing from a file that
    // cannot be opened, the output included. Says whether it added any.
    auto copy = [&](const std::string& path, size_t from) {
        auto file = s.inputs.find(path);
        if (file == s.inputs.end() || file->second.unreadable) return false;
        size_t end = file->second.bytes.size();
        if (file->second.readErrorAt >= 0 && static_cast<size_t>(file->second.readErrorAt) < end) {
            end = static_cast<size_t>(file->second.readErrorAt);
        }
        if (from >= end) return false;
        std::string chunk = file->second.bytes.substr(from, end - from);
        if (s.capacity >= 0 && static_cast<int64_t>(written.size() + chunk.size()) > s.capacity) {
            chunk.resize(static_cast<size_t>(s.capacity - static_cast<int64_t>(written.size())));
            writeFailed = true;
        }
        written += chunk;
        return !chunk.empty();
    };
    auto entry = [&](size_t index) { return index < list.size() ? list[index] : std::string(); };

    const size_t count = list.size();
    size_t pump = 0;
    bool alive = true;
    auto runPump = [&] {
        if (pump < s.edits.size()) applyEdit(s.edits[pump], list, alive);
        ++pump;
        return alive;
    };
    const bool writing = !s.openFails;
    bool started = writing && copy(entry(0), 0);
    for (size_t index = 1; index < count && !writeFailed && alive; ++index) {
        const std::string path = entry(index);
        if (!runPump()) break;
        if (writing && copy(path, started ? 32 : 0)) started = true;
        if (writeFailed) break;
        runPump();
    }

    bool success = false;
    if (alive && !writeFailed) {
        const int64_t size = s.sizeReported ? s.reportedSize : static_cast<int64_t>(written.size());
        success = size >= 1000;
        o.boxes.push_back(success ? boxLine(texts::kBoxMerged, texts::kBoxMergedTitle, merge::Icon::Information)
                                  : boxLine(texts::kBoxFailed, texts::kBoxFailedTitle, merge::Icon::Information));
    } else if (alive) {
        o.boxes.push_back(boxLine(texts::kBoxFailed, texts::kBoxFailedTitle, merge::Icon::Information));
    }
    o.fileManagerStarted = success;
    o.outputExists = success || s.deleteFails;
    if (o.outputExists) o.outputBytes = written;
    return o;
}

Outcome run(const Scenario& s, FakeFileSystem& files) {
    FakeWindow window;
    std::vector<std::string> fileLog;
    files.log = &fileLog;
    files.files = s.inputs;
    const std::string output = merge::outputPath(s.folder);
    if (s.createFails) files.uncreatable.push_back(output);
    files.openFails = s.openFails;
    files.deleteFails = s.deleteFails;
    files.capacity = s.capacity;
    if (s.sizeReported) files.reportedSizes[output] = s.reportedSize;
    window.pathBox = s.folder;
    window.entries = s.list;
    window.onPump = [&](int number) {
        if (static_cast<size_t>(number) < s.edits.size()) applyEdit(s.edits[number], window.entries, window.alive);
    };

    Outcome o;
    if (merge::segmentMerge(window, files).result == merge::MergeResult::CannotCreate) o.exitCode = 0;
    for (const std::string& entry : window.log) {
        if (entry.rfind("box:", 0) == 0) o.boxes.push_back(entry);
    }
    for (const std::string& entry : fileLog) {
        if (entry.rfind("start:", 0) == 0) o.fileManagerStarted = true;
    }
    auto file = files.files.find(output);
    o.outputExists = file != files.files.end();
    if (o.outputExists) o.outputBytes = file->second.bytes;
    return o;
}

void fail(const char* what) {
    std::fprintf(stderr, "merge model: %s differs\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const Scenario scenario = scenarioFrom(input);
    const Outcome expected = predict(scenario);
    FakeFileSystem files;
    const Outcome actual = run(scenario, files);

    if (actual.boxes != expected.boxes) fail("the boxes");
    if (actual.exitCode != expected.exitCode) fail("the exit code");
    if (actual.outputExists != expected.outputExists) fail("whether all.flv exists");
    if (actual.outputBytes != expected.outputBytes) fail("all.flv's bytes");
    if (actual.fileManagerStarted != expected.fileManagerStarted) fail("the file manager start");
    if (files.openOutputs != 0) fail("the count of open outputs");
    // The merge only ever reads its inputs.
    for (const auto& [path, file] : scenario.inputs) {
        auto now = files.files.find(path);
        if (now == files.files.end() || now->second.bytes != file.bytes) fail("an input");
    }
    return 0;
}
