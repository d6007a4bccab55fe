#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "corvane/base/number_format.h"
#include "corvane/core/reader/formats.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace corvane::core::detail {
namespace {

/// An anonymous in-memory file holding the upload, so the legacy reader (which opens only a
/// path) never makes anything touch the disk.
class MemoryFile {
public:
    MemoryFile() : descriptor_(memfd_create("corvane-upload", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool write_all(std::string_view data) {
        if (descriptor_ < 0)
            return false;
        while (!data.empty()) {
            ssize_t written = write(descriptor_, data.data(), data.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    /// Moves the file offset back to the start, where a worker reading it as stdin begins.
    bool rewind() { return descriptor_ >= 0 && lseek(descriptor_, 0, SEEK_SET) == 0; }

    int descriptor() const { return descriptor_; }
    std::string path() const { return descriptor_path(descriptor_); }

    static std::string descriptor_path(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

private:
    int descriptor_;
};

/// Closes a descriptor when it goes out of scope, unless it was closed already.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~OwnedDescriptor() { reset(); }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int get() const { return descriptor_; }
    void reset() {
        if (descriptor_ >= 0)
            close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_;
};

/// Closes the workbook handle however the read ends (also after a failed open).
struct WorkbookHandle {
    const void* handle = nullptr;
    ~WorkbookHandle() {
        if (handle != nullptr)
            freexl_close(handle);
    }
};

Error open_failure(int code) {
    switch (code) {
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return Error{"This file is an Office document but holds no Excel workbook."};
    case FREEXL_INSUFFICIENT_MEMORY:
        return Error{"The legacy Excel workbook reader ran out of memory.", ErrorKind::internal};
    default:
        return Error{
            "This legacy Excel workbook could not be read; it may be damaged, password-protected or in an "
            "unsupported character set. Save it as .xlsx and upload it again."};
    }
}

ErrorOr<Table> read_in_this_process(const std::string& path, std::size_t input_bytes) {
    WorkbookHandle workbook;
    int code = freexl_open(path.c_str(), &workbook.handle);
    if (code != FREEXL_OK)
        return open_failure(code);
    // Some workbooks (text in a code page the library lacks) open without a handle.
    if (workbook.handle == nullptr)
        return open_failure(FREEXL_UNKNOWN);
    if (freexl_select_active_worksheet(workbook.handle, 0) != FREEXL_OK)
        return Error{"This legacy Excel workbook holds no worksheet."};
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(workbook.handle, &rows, &columns) != FREEXL_OK)
        return Error{"The first worksheet of this legacy Excel workbook could not be read."};

    std::size_t limit = max_table_cells(input_bytes);
    TableBuilder builder(limit, max_table_text(input_bytes));
    bool header_seen = false;
    std::vector<std::string> names;
    std::vector<std::pair<std::size_t, FreeXL_CellValue>> row_cells;
    for (unsigned int row = 0; row < rows; ++row) {
        row_cells.clear();
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(workbook.handle, row, column, &cell) != FREEXL_OK)
                continue;
            if (cell.type == FREEXL_CELL_NULL)
                continue;
            bool is_text = cell.type == FREEXL_CELL_TEXT || cell.type == FREEXL_CELL_SST_TEXT ||
                           cell.type == FREEXL_CELL_DATE || cell.type == FREEXL_CELL_DATETIME ||
                           cell.type == FREEXL_CELL_TIME;
            if (is_text && (cell.value.text_value == nullptr || *cell.value.text_value == '\0'))
                continue;
            row_cells.emplace_back(column, cell);
        }
        if (row_cells.empty())
            continue;  // a row without values carries nothing
        if (!header_seen) {
            header_seen = true;
            names.assign(row_cells.back().first + 1, std::string());
            for (auto& [column, cell] : row_cells) {
                if (cell.type == FREEXL_CELL_INT)
                    names[column] = std::to_string(cell.value.int_value);
                else if (cell.type == FREEXL_CELL_DOUBLE)
                    names[column] = shortest_number_text(cell.value.double_value);
                else
                    names[column] = cell.value.text_value;
            }
            if (!builder.reach(names.size() - 1))
                return builder.overflow_error();
            continue;
        }
        if (!builder.reach(row_cells.back().first))
            return builder.overflow_error();
        for (auto& [column, cell] : row_cells) {
            if (cell.type == FREEXL_CELL_INT)
                builder.put_number(column, cell.value.int_value);
            else if (cell.type == FREEXL_CELL_DOUBLE)
                builder.put_number(column, cell.value.double_value);
            else
                builder.put_text(column, cell.value.text_value);
        }
        if (!builder.end_row())
            return builder.overflow_error();
    }
    if (!header_seen)
        return Error{"The first worksheet of this workbook is empty."};
    builder.set_names(std::move(names));
    return builder.finish();
}

// The child hands its result over a pipe: a status byte (a table, a user error or an internal
// error), then the error message or the table (names, then each column's cells), with every
// length and count in native byte order.
enum class ResultStatus : std::uint8_t { user_error = 0, table = 1, internal_error = 2 };

class Writer {
public:
    explicit Writer(int descriptor) : descriptor_(descriptor) {}
    ~Writer() { flush(); }

    void bytes(const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        buffer_.append(p, size);
        if (buffer_.size() >= (1 << 16))
            flush();
    }
    template <typename T>
    void value(T number) {
        bytes(&number, sizeof number);
    }
    void text(std::string_view text) {
        value<std::uint64_t>(text.size());
        bytes(text.data(), text.size());
    }
    void flush() {
        std::string_view rest = buffer_;
        while (!rest.empty()) {
            ssize_t written = write(descriptor_, rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                _exit(1);  // the reader went away
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        buffer_.clear();
    }

private:
    int descriptor_;
    std::string buffer_;
};

void send_result(const ErrorOr<Table>& result, Writer& out) {
    if (!result.ok()) {
        bool internal = result.error().kind == ErrorKind::internal;
        out.value(internal ? ResultStatus::internal_error : ResultStatus::user_error);
        out.text(result.error().message);
        return;
    }
    out.value(ResultStatus::table);
    const Table& table = *result;
    out.value<std::uint64_t>(table.row_count());
    out.value<std::uint64_t>(table.columns.size());
    for (const Column& column : table.columns) {
        out.text(column.name);
        for (std::size_t row = 0; row < column.size(); ++row) {
            CellKind kind = column.kind(row);
            out.value<std::uint8_t>(static_cast<std::uint8_t>(kind));
            if (kind == CellKind::number)
                out.value<double>(column.number(row));
            else if (kind == CellKind::text)
                out.text(column.text(row));
        }
    }
}

class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}

    bool bytes(void* target, std::size_t size) {
        if (data_.size() < size)
            return false;
        std::memcpy(target, data_.data(), size);
        data_.remove_prefix(size);
        return true;
    }
    template <typename T>
    bool value(T& number) {
        return bytes(&number, sizeof number);
    }
    bool text(std::string& target) {
        std::uint64_t size = 0;
        if (!value(size) || data_.size() < size)
            return false;
        target.assign(data_.data(), static_cast<std::size_t>(size));
        data_.remove_prefix(static_cast<std::size_t>(size));
        return true;
    }
    bool at_end() const { return data_.empty(); }

private:
    std::string_view data_;
};

std::optional<ErrorOr<Table>> receive_result(std::string_view stream) {
    Reader in(stream);
    ResultStatus status{};
    if (!in.value(status))
        return std::nullopt;
    if (status == ResultStatus::user_error || status == ResultStatus::internal_error) {
        std::string message;
        if (!in.text(message))
            return std::nullopt;
        ErrorKind kind = status == ResultStatus::internal_error ? ErrorKind::internal : ErrorKind::user;
        return ErrorOr<Table>(Error{std::move(message), kind});
    }
    if (status != ResultStatus::table)
        return std::nullopt;
    std::uint64_t rows = 0;
    std::uint64_t width = 0;
    if (!in.value(rows) || !in.value(width) || width > stream.size() || (width > 0 && rows > stream.size()))
        return std::nullopt;
    Table table;
    table.columns.resize(static_cast<std::size_t>(width));
    for (Column& column : table.columns) {
        if (!in.text(column.name))
            return std::nullopt;
        column.reserve(static_cast<std::size_t>(rows));
        for (std::uint64_t row = 0; row < rows; ++row) {
            std::uint8_t kind = 0;
            if (!in.value(kind))
                return std::nullopt;
            if (kind == static_cast<std::uint8_t>(CellKind::number)) {
                double number = 0;
                if (!in.value(number))
                    return std::nullopt;
                column.push_number(number);
            } else if (kind == static_cast<std::uint8_t>(CellKind::text)) {
                std::string text;
                if (!in.text(text))
                    return std::nullopt;
                column.push_text(std::move(text));
            } else {
                column.push_missing();
            }
        }
    }
    if (!in.at_end())
        return std::nullopt;
    return ErrorOr<Table>(std::move(table));
}

/// How reading the child's result ended.
enum class DrainEnd { complete, timed_out, too_large, failed };

/// Reads everything the child sends, until it closes the pipe, the deadline passes or the cap is hit.
DrainEnd drain(int descriptor, std::string& stream, std::size_t cap, std::chrono::steady_clock::time_point deadline) {
    char buffer[1 << 16];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return DrainEnd::timed_out;
        pollfd waiting{descriptor, POLLIN, 0};
        int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return DrainEnd::timed_out;
        if (ready < 0)
            return DrainEnd::failed;
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return DrainEnd::failed;
        if (count == 0)
            return DrainEnd::complete;
        if (stream.size() + static_cast<std::size_t>(count) > cap)
            return DrainEnd::too_large;
        stream.append(buffer, static_cast<std::size_t>(count));
    }
}

constexpr int EXHAUSTED_EXIT_CODE = 3;

const char* const damaged_message =
    "This legacy Excel workbook is damaged and could not be read. Save it as .xlsx and upload it again.";

const char* const too_large_message = "This legacy Excel workbook is too large to read.";

const char* const too_slow_message =
    "This legacy Excel workbook took too long to read; it may be damaged. Save it as .xlsx and upload it again.";

/// The internal error for a failed system call while starting the worker; error_number is its errno.
Error worker_start_error(const char* call, int error_number) {
    return Error{"The legacy Excel workbook reader could not be started (" + std::string(call) + ": " +
                     std::system_category().message(error_number) + ").",
                 ErrorKind::internal};
}

/// The failure of a POSIX call that reports its error number directly, as worker_start_error.
ErrorOr<void> check_posix(int result, const char* call) {
    if (result != 0)
        return worker_start_error(call, result);
    return {};
}

/// Spawn settings of one worker, released however the spawn ends.
class SpawnSettings {
public:
    SpawnSettings() = default;
    ~SpawnSettings() {
        if (attributes_ready_)
            posix_spawnattr_destroy(&attributes);
        if (actions_ready_)
            posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    /// Initialises both settings; the destructor releases whichever succeeded.
    ErrorOr<void> initialise() {
        CORVANE_TRY(check_posix(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init"));
        actions_ready_ = true;
        CORVANE_TRY(check_posix(posix_spawnattr_init(&attributes), "posix_spawnattr_init"));
        attributes_ready_ = true;
        return {};
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

private:
    bool actions_ready_ = false;
    bool attributes_ready_ = false;
};

/// Starts the worker on this program's executable with the workbook as stdin and the pipe as stdout.
/// Only these two reach the worker: every other descriptor here is close-on-exec, so neither this
/// worker nor one spawned by another thread holds a stray end that would keep a pipe open.
ErrorOr<pid_t> spawn_worker(int workbook, int result_pipe) {
    SpawnSettings settings;
    CORVANE_TRY(settings.initialise());
    CORVANE_TRY(
        check_posix(posix_spawn_file_actions_adddup2(&settings.actions, workbook, STDIN_FILENO), "posix_spawn dup2"));
    CORVANE_TRY(check_posix(posix_spawn_file_actions_adddup2(&settings.actions, result_pipe, STDOUT_FILENO),
                            "posix_spawn dup2"));
    // The spawning thread's blocked signals and an ignored SIGPIPE are no business of the worker.
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    CORVANE_TRY(check_posix(posix_spawnattr_setsigmask(&settings.attributes, &none), "posix_spawnattr_setsigmask"));
    CORVANE_TRY(check_posix(posix_spawnattr_setsigdefault(&settings.attributes, &pipe_signal),
                            "posix_spawnattr_setsigdefault"));
    CORVANE_TRY(
        check_posix(posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
                    "posix_spawnattr_setflags"));
    char program[] = "/proc/self/exe";
    char worker_flag[] = "--worker";
    char worker_kind[] = "xls";
    char* arguments[] = {program, worker_flag, worker_kind, nullptr};
    pid_t worker = -1;
    CORVANE_TRY(check_posix(posix_spawn(&worker, program, &settings.actions, &settings.attributes, arguments, environ),
                            "posix_spawn"));
    return worker;
}

/// Waits for the worker to end, and returns its wait status.
int reap(pid_t worker) {
    int status = 0;
    while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

ErrorOr<Table> read_in_worker(std::string_view data) {
    MemoryFile file;
    if (!file.write_all(data) || !file.rewind())
        return Error{"The legacy Excel workbook could not be held in memory for reading.", ErrorKind::internal};
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return worker_start_error("pipe2", errno);
    OwnedDescriptor reading(pipe_ends[0]);
    OwnedDescriptor writing(pipe_ends[1]);

    // The legacy-workbook library is not safe on damaged files (it reads out of bounds, and can
    // loop), so it runs in a worker process: whatever it does there cannot take this process down.
    // The worker is a fresh run of this executable rather than a fork, which would be unsafe in a
    // threaded process (the child could inherit a lock another thread held).
    pid_t worker = CORVANE_TRY(spawn_worker(file.descriptor(), writing.get()));
    writing.reset();  // else the pipe never reports the worker's end
    std::string stream;
    std::size_t cap = 16 * max_table_cells(data.size()) + max_table_text(data.size());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    DrainEnd end = drain(reading.get(), stream, cap, deadline);
    reading.reset();
    if (end != DrainEnd::complete)
        kill(worker, SIGKILL);
    int status = reap(worker);
    if (end == DrainEnd::timed_out)
        return Error{too_slow_message};
    bool exhausted = end == DrainEnd::complete && WIFEXITED(status) && WEXITSTATUS(status) == EXHAUSTED_EXIT_CODE;
    if (exhausted || end == DrainEnd::too_large)
        return Error{too_large_message};
    if (end != DrainEnd::complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Error{damaged_message};
    std::optional<ErrorOr<Table>> result = receive_result(stream);
    if (!result)
        return Error{damaged_message};
    return std::move(*result);
}

}  // namespace

ErrorOr<Table> read_legacy_workbook_in_process(std::string_view data) {
    MemoryFile file;
    if (!file.write_all(data))
        return Error{"The legacy Excel workbook could not be held in memory for reading.", ErrorKind::internal};
    try {
        return read_in_this_process(file.path(), data.size());
    } catch (const std::bad_alloc&) {
        return Error{too_large_message};
    }
}

int serve_legacy_workbook(int input, int output) {
    struct stat file_status {};
    if (fstat(input, &file_status) != 0 || !S_ISREG(file_status.st_mode))
        return 1;
    try {
#ifdef __SANITIZE_ADDRESS__
        // The library leaks on some damaged files; in a worker that ends right after, that is no
        // fault, and the leak report would turn a clear error into an unexplained failure.
        __lsan::ScopedDisabler library_leaks_ignored;
#endif
        Writer out(output);
        send_result(read_in_this_process(MemoryFile::descriptor_path(input),
                                         static_cast<std::size_t>(file_status.st_size)),
                    out);
    } catch (...) {
        return EXHAUSTED_EXIT_CODE;
    }
    return 0;
}

ErrorOr<Table> read_legacy_workbook(std::string_view data) {
    // The library's time grows with the square of the sheets a workbook lists, and a few thousand
    // is already far more than any export holds.
    if (auto sheets = count_legacy_sheets(data, MAX_LEGACY_SHEETS); sheets && *sheets > MAX_LEGACY_SHEETS)
        return Error{"This legacy Excel workbook lists more than " + std::to_string(MAX_LEGACY_SHEETS) +
                     " worksheets, too many to read. Save the worksheet with the results as .xlsx and upload it "
                     "again."};
#ifdef CORVANE_LEGACY_XLS_IN_PROCESS
    return read_legacy_workbook_in_process(data);
#else
    return read_in_worker(data);
#endif
}

}  // namespace corvane::core::detail
