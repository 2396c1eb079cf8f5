// The stream runs on libpulse's threaded main loop. Its thread calls back when
// the server asks for frames and copies them from the ring straight into the
// stream's buffer; every other call here takes the loop's lock.

#include "audio/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <atomic>

#include "base/allocation.h"
#include "base/engine_constants.h"
#include "base/format_text.h"

struct PulseOutput {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    RingReader* reader = nullptr;
    // Under the loop's lock: the ring is read only between start and stop.
    bool started = false;
    bool stopped = false;
    // The error that ended the connection or the stream, 0 while both are
    // good: stored by the loop's thread, read by the owner without the lock.
    std::atomic<int> failure{0};
};

namespace {

constexpr uint32_t FrameBytes = 4;

// The server asks for more once a refill's worth has been played, so the
// refill sets how often the loop's thread wakes: its default of 20 ms meant
// fifty times a second. The queue is longer than SDL's 250 ms by as much
// again, so that when the server asks it still holds 250 ms: a stall of the
// machine shorter than that (one of ~170 ms was seen on a busy virtual
// machine) leaves no gap. With the latency adjusted, the server counts its
// sink's buffer into the queue, so frames reach the listener within the
// queue's length of being taken.
constexpr uint32_t QueueMs = 350;
constexpr uint32_t RefillMs = 100;

constexpr uint32_t bytesOf(uint32_t milliseconds)
{
    return static_cast<uint32_t>(SampleRate) * milliseconds / 1000 * FrameBytes;
}

void copyReason(char* reason, uint32_t reasonBytes, const char* what, int error)
{
    FormatText(reason, reasonBytes, "%s: %s", what, pa_strerror(error));
}

// A context or stream that leaves its good states never comes back: the
// first error is kept for pulseOutputFailed.
void noteFailure(PulseOutput& output, pa_context* context)
{
    const int error = pa_context_errno(context);
    int expected = 0;
    output.failure.compare_exchange_strong(expected, error != 0 ? error : static_cast<int>(PA_ERR_UNKNOWN));
}

void contextChanged(pa_context* context, void* userdata)
{
    PulseOutput& output = *static_cast<PulseOutput*>(userdata);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        noteFailure(output, context);
    pa_threaded_mainloop_signal(output.loop, 0);
}

void streamChanged(pa_stream* stream, void* userdata)
{
    PulseOutput& output = *static_cast<PulseOutput*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        noteFailure(output, pa_stream_get_context(stream));
    pa_threaded_mainloop_signal(output.loop, 0);
}

// Hands the server bytes from the ring, written straight into buffers the
// stream lends, so libpulse copies nothing more. Called with the loop locked.
void feed(PulseOutput& output, size_t bytes)
{
    bytes -= bytes % FrameBytes;
    while (bytes > 0) {
        void* data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(output.stream, &data, &size) < 0 || data == nullptr)
            return;
        if (size > bytes)
            size = bytes;
        size -= size % FrameBytes;
        if (size == 0) {
            pa_stream_cancel_write(output.stream);
            return;
        }
        output.reader->copyTo(static_cast<uint8_t*>(data), static_cast<uint32_t>(size));
        pa_stream_write(output.stream, data, size, nullptr, 0, PA_SEEK_RELATIVE);
        bytes -= size;
    }
}

void framesRequested(pa_stream*, size_t bytes, void* userdata)
{
    PulseOutput& output = *static_cast<PulseOutput*>(userdata);
    if (output.started && !output.stopped)
        feed(output, bytes);
}

void dropOperation(pa_operation* operation)
{
    if (operation != nullptr)
        pa_operation_unref(operation);
}

}  // namespace

PulseOutput* openPulseOutput(RingReader* reader, char* reason, uint32_t reasonBytes)
{
    PulseOutput* output = CreateZeroed<PulseOutput>();
    if (output == nullptr) {
        FormatText(reason, reasonBytes, "out of memory");
        return nullptr;
    }
    output->reader = reader;
    output->loop = pa_threaded_mainloop_new();
    if (output->loop != nullptr)
        output->context = pa_context_new(pa_threaded_mainloop_get_api(output->loop), "tarvelune");
    if (output->context == nullptr) {
        FormatText(reason, reasonBytes, "cannot set up a PulseAudio client");
        closePulseOutput(output);
        return nullptr;
    }
    pa_context_set_state_callback(output->context, &contextChanged, output);
    if (pa_context_connect(output->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        copyReason(reason, reasonBytes, "PulseAudio", pa_context_errno(output->context));
        closePulseOutput(output);
        return nullptr;
    }

    pa_threaded_mainloop_lock(output->loop);
    bool ready = pa_threaded_mainloop_start(output->loop) == 0;
    if (!ready)
        FormatText(reason, reasonBytes, "cannot start the PulseAudio thread");
    while (ready) {
        const pa_context_state_t state = pa_context_get_state(output->context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            copyReason(reason, reasonBytes, "PulseAudio", pa_context_errno(output->context));
            ready = false;
            break;
        }
        pa_threaded_mainloop_wait(output->loop);
    }

    if (ready) {
        const pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<uint32_t>(SampleRate), 2};
        output->stream = pa_stream_new(output->context, "lumbrisk", &format, nullptr);
        if (output->stream == nullptr) {
            copyReason(reason, reasonBytes, "PulseAudio stream", pa_context_errno(output->context));
            ready = false;
        }
    }
    if (ready) {
        pa_stream_set_state_callback(output->stream, &streamChanged, output);
        pa_stream_set_write_callback(output->stream, &framesRequested, output);
        pa_buffer_attr buffer;
        buffer.maxlength = static_cast<uint32_t>(-1);
        buffer.tlength = bytesOf(QueueMs);
        buffer.prebuf = static_cast<uint32_t>(-1);
        buffer.minreq = bytesOf(RefillMs);
        buffer.fragsize = static_cast<uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        if (pa_stream_connect_playback(output->stream, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
            copyReason(reason, reasonBytes, "PulseAudio stream", pa_context_errno(output->context));
            ready = false;
        }
    }
    while (ready) {
        const pa_stream_state_t state = pa_stream_get_state(output->stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state)) {
            copyReason(reason, reasonBytes, "PulseAudio stream", pa_context_errno(output->context));
            ready = false;
            break;
        }
        pa_threaded_mainloop_wait(output->loop);
    }
    pa_threaded_mainloop_unlock(output->loop);

    if (!ready) {
        closePulseOutput(output);
        return nullptr;
    }
    return output;
}

void startPulseOutput(PulseOutput* output)
{
    pa_threaded_mainloop_lock(output->loop);
    output->started = true;
    // The server asked for its first queue while the stream was paused and
    // the ring not yet rendered; it gets that now.
    const size_t writable = pa_stream_writable_size(output->stream);
    if (writable != static_cast<size_t>(-1))
        feed(*output, writable);
    dropOperation(pa_stream_cork(output->stream, 0, nullptr, nullptr));
    pa_threaded_mainloop_unlock(output->loop);
}

bool pulseOutputFailed(PulseOutput* output, char* reason, uint32_t reasonBytes)
{
    const int error = output->failure.load();
    if (error == 0)
        return false;
    copyReason(reason, reasonBytes, "PulseAudio", error);
    return true;
}

void stopPulseOutput(PulseOutput* output)
{
    pa_threaded_mainloop_lock(output->loop);
    output->stopped = true;
    dropOperation(pa_stream_cork(output->stream, 1, nullptr, nullptr));
    dropOperation(pa_stream_flush(output->stream, nullptr, nullptr));
    pa_threaded_mainloop_unlock(output->loop);
}

void closePulseOutput(PulseOutput* output)
{
    // Stopping the loop joins its thread, after which nothing calls back.
    if (output->loop != nullptr)
        pa_threaded_mainloop_stop(output->loop);
    if (output->stream != nullptr) {
        pa_stream_disconnect(output->stream);
        pa_stream_unref(output->stream);
    }
    if (output->context != nullptr) {
        pa_context_disconnect(output->context);
        pa_context_unref(output->context);
    }
    if (output->loop != nullptr)
        pa_threaded_mainloop_free(output->loop);
    DestroyZeroed(output);
}
