#include "app/console_writer.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct ConsoleWriter::State {
    std::mutex mutex;
    std::condition_variable wake;      // a line or the stop request arrived
    std::condition_variable finished;  // the writer has ended
    std::deque<QByteArray> queue;
    qint64 queued_bytes = 0;
    long long dropped = 0;
    bool stop = false;
    bool done = false;
    int fd = 1;
    int capacity = ConsoleWriter::kDefaultCapacity;
    int batch_ms = ConsoleWriter::kDefaultBatchMs;
};

namespace {

// Writes all of `bytes`; false when the output is gone for good (closed pipe, bad fd).
bool write_all(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void writer_loop(const std::shared_ptr<ConsoleWriter::State>& s) {
    // A pipe whose reader went away answers with an error instead of ending the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    bool output_gone = false;
    while (true) {
        std::deque<QByteArray> batch;
        long long dropped = 0;
        {
            std::unique_lock<std::mutex> lock(s->mutex);
            s->wake.wait(lock, [&] { return s->stop || !s->queue.empty() || s->dropped > 0; });
            if (s->queue.empty() && s->dropped == 0 && s->stop)
                break;
            // More lines may follow: they join this batch (posts do not wake the writer while
            // the queue holds lines). A stop ends the wait.
            if (!s->stop && s->batch_ms > 0)
                s->wake.wait_for(lock, std::chrono::milliseconds(s->batch_ms),
                                 [&] { return s->stop; });
            batch.swap(s->queue);
            s->queued_bytes = 0;
            // Lines are dropped only while the queue is full, so every dropped line came after
            // the lines of this batch and before any line queued later.
            dropped = s->dropped;
            s->dropped = 0;
        }
        QByteArray bytes;
        for (const QByteArray& line : batch)
            bytes += line;
        if (dropped > 0)
            bytes += ConsoleWriter::dropped_line(dropped).toUtf8() + '\n';
        if (!output_gone)
            output_gone = !write_all(s->fd, bytes);
    }
    std::lock_guard<std::mutex> lock(s->mutex);
    s->done = true;
    s->finished.notify_all();
}

}  // namespace

ConsoleWriter::ConsoleWriter(int fd, int capacity_bytes, int flush_ms, int batch_ms)
    : state_(std::make_shared<State>()) {
    state_->fd = fd;
    state_->batch_ms = batch_ms;
    state_->capacity = capacity_bytes > 0 ? capacity_bytes : 1;
    flush_ms_ = flush_ms;
    std::thread(writer_loop, state_).detach();
}

ConsoleWriter::~ConsoleWriter() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
    // Bounded: the thread keeps its own reference to the state, so a writer that is still
    // blocked in the output when this returns touches nothing that goes away here.
    state_->finished.wait_for(lock, std::chrono::milliseconds(flush_ms_),
                              [this] { return state_->done; });
}

void ConsoleWriter::post(const QString& line) {
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stop)
        return;
    // A line that does not fit is dropped, and so is every line after it until the writer
    // takes the queue (the count then stands exactly where the lines were lost). One line
    // always fits into an empty queue.
    if (state_->dropped > 0 ||
        (!state_->queue.empty() && state_->queued_bytes + bytes.size() > state_->capacity)) {
        ++state_->dropped;
        return;
    }
    // The writer waits for a first line only while the queue is empty.
    const bool first = state_->queue.empty();
    state_->queued_bytes += bytes.size();
    state_->queue.push_back(std::move(bytes));
    if (first)
        state_->wake.notify_one();
}

QString ConsoleWriter::dropped_line(long long count) {
    return QStringLiteral("（控制台输出受阻，丢弃了 %1 行）").arg(count);
}
