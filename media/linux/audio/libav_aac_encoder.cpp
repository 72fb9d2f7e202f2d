/*
 * Wraps libavcodec's "aac" encoder behind audio::AacEncoder. The factory finds the encoder,
 * allocates a context, a frame and a packet, and sets up AAC-LC planar float at the given rate for
 * 1 or 2 channels. It then opens the encoder and accepts it only if it uses 1024-sample frames.
 * encode splits interleaved 16-bit PCM into 1024-frame pieces, converts each piece into the one
 * reused frame, sends it and collects the ready packets. drain sends the end-of-stream signal and
 * collects what remains.
 */
#include "media/linux/audio/libav_aac_encoder.h"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "media/audio/aac_format.h"

namespace nurvo::media {

namespace {

// The buffer starts zeroed and av_strerror writes a NUL-terminated text into it, which the
// returned string copies up to the terminator.
std::string av_error_text(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

// The libav free functions take the address of the pointer, so each deleter passes the address of
// its own by-value copy.
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};

class LibavAacEncoder final : public audio::AacEncoder {
  public:
    LibavAacEncoder(std::unique_ptr<AVCodecContext, CodecContextDeleter> context,
                    std::unique_ptr<AVFrame, FrameDeleter> frame,
                    std::unique_ptr<AVPacket, PacketDeleter> packet)
        : context_(std::move(context)), frame_(std::move(frame)), packet_(std::move(packet)) {}

    Result<std::vector<SharedBytes>> encode(std::span<const std::uint8_t> block,
                                            std::int64_t /*sample_time_us*/,
                                            std::uint32_t frame_count) override {
        std::vector<SharedBytes> frames;
        // The bytes of one AAC frame of input. For stereo this is 1024 × 4 = 4096 bytes.
        const std::size_t piece = audio::aac_frame_samples * bytes_per_frame();
        // The block must be whole 1024-frame pieces and must match frame_count, which is widened
        // to 64 bits so the product cannot wrap. Stereo with 2048 frames needs exactly 8192 bytes,
        // which is two pieces. A block of 1000 frames fails even when frame_count agrees.
        if (block.size() % piece != 0 ||
            block.size() != frame_count * std::uint64_t{bytes_per_frame()}) {
            return fail("AAC encode: the PCM block is not whole frames");
        }
        // Pieces go to the encoder in order. On the first failure the packets collected so far in
        // this call are not returned.
        for (std::size_t offset = 0; offset < block.size(); offset += piece) {
            if (auto fed = feed(block.subspan(offset, piece), frames); !fed) {
                return fail(std::move(fed.error()));
            }
        }
        return frames;
    }

    Result<std::vector<SharedBytes>> drain() override {
        std::vector<SharedBytes> frames;
        // A null frame puts the encoder into draining. receive then stops at AVERROR_EOF once
        // every delayed packet has come out.
        if (const int code = avcodec_send_frame(context_.get(), nullptr); code < 0) {
            return fail("AAC encode: " + av_error_text(code));
        }
        if (auto received = receive(frames); !received) {
            return fail(std::move(received.error()));
        }
        return frames;
    }

    std::uint32_t priming_samples() const noexcept override {
        // initial_padding is the encoder delay in samples, known once the encoder is open.
        // Clamping at 0 keeps a negative value from wrapping to a huge unsigned count.
        return static_cast<std::uint32_t>(std::max(context_->initial_padding, 0));
    }

  private:
    // Sends one 1024-frame piece and collects every packet the encoder has ready.
    Result<void> feed(std::span<const std::uint8_t> piece, std::vector<SharedBytes>& out) {
        // The same frame is refilled for every piece. If the encoder still references the previous
        // data, av_frame_make_writable gives the frame a buffer of its own first.
        if (const int code = av_frame_make_writable(frame_.get()); code < 0) {
            return fail("AAC encode: " + av_error_text(code));
        }
        // Two bytes per 16-bit sample, so for stereo bytes_per_frame is 4 and there are 2
        // channels.
        const std::size_t channels = bytes_per_frame() / 2;
        for (std::size_t c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(frame_->data[c]);
            for (std::size_t i = 0; i < audio::aac_frame_samples; ++i) {
                // The input is interleaved little-endian: sample i of channel c starts at byte (i
                // × channels + c) × 2. For stereo, i = 1 and c = 1 start at byte 6. Dividing by
                // 32768 maps −32768 to −1.0 and 32767 to just under 1.0.
                const std::uint8_t* bytes = piece.data() + (i * channels + c) * 2;
                plane[i] =
                    static_cast<float>(static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8))) /
                    32768.0f;
            }
        }
        // The pts counts the samples fed so far in the 1/sample_rate time base, giving 0, 1024,
        // 2048 and so on. The sample_time_us argument plays no part.
        frame_->pts = samples_fed_;
        samples_fed_ += audio::aac_frame_samples;
        if (const int code = avcodec_send_frame(context_.get(), frame_.get()); code < 0) {
            return fail("AAC encode: " + av_error_text(code));
        }
        return receive(out);
    }

    std::size_t bytes_per_frame() const noexcept {
        return static_cast<std::size_t>(context_->ch_layout.nb_channels) * 2;
    }

    // Collects every packet the encoder has ready.
    Result<void> receive(std::vector<SharedBytes>& out) {
        for (;;) {
            const int code = avcodec_receive_packet(context_.get(), packet_.get());
            // EAGAIN means the encoder wants more input and EOF means it is fully drained. Both
            // end this round without an error.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
                return {};
            }
            if (code < 0) {
                return fail("AAC encode: " + av_error_text(code));
            }
            // Empty packets are skipped. The data is copied out before av_packet_unref frees the
            // packet for the next receive.
            if (packet_->size > 0) {
                out.push_back(
                    SharedBytes::copy_of({packet_->data, static_cast<std::size_t>(packet_->size)}));
            }
            av_packet_unref(packet_.get());
        }
    }

    std::unique_ptr<AVCodecContext, CodecContextDeleter> context_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    // Samples sent since creation. It is the next frame's pts.
    std::int64_t samples_fed_ = 0;
};

}  // namespace

// The kbps setting becomes bytes per second through aac_bytes_per_second, then times 8 gives bits
// per second. The encoder is always stereo at aac_sample_rate.
Result<std::unique_ptr<audio::AacEncoder>> make_libav_aac_encoder(std::uint32_t bitrate_kbps) {
    return make_libav_aac_encoder_at(audio::aac_bytes_per_second(bitrate_kbps) * 8,
                                     audio::aac_sample_rate, 2);
}

Result<std::unique_ptr<audio::AacEncoder>> make_libav_aac_encoder_at(std::uint32_t bitrate_bps,
                                                                     std::uint32_t sample_rate,
                                                                     std::uint16_t channels) {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) {
        return fail("AAC encoder: libavcodec has no aac encoder");
    }
    std::unique_ptr<AVCodecContext, CodecContextDeleter> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    // If any allocation fails, the unique_ptrs free the ones that succeeded.
    if (!context || !frame || !packet) {
        return fail("AAC encoder: out of memory");
    }
    context->profile = FF_PROFILE_AAC_LOW;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // Checked before the layout is set. An early return frees all three objects through their
    // deleters.
    if (channels != 1 && channels != 2) {
        return fail(fmt::format("AAC encoder: {} channels (1 or 2 are encoded)", channels));
    }
    context->sample_rate = static_cast<int>(sample_rate);
    context->bit_rate = bitrate_bps;
    context->time_base = AVRational{1, static_cast<int>(sample_rate)};
    // Gives the standard layout for the count, mono for 1 and stereo for 2.
    av_channel_layout_default(&context->ch_layout, channels);
    if (const int code = avcodec_open2(context.get(), codec, nullptr); code < 0) {
        return fail("AAC encoder: " + av_error_text(code));
    }
    // encode and feed split input into exactly aac_frame_samples per frame, so any other frame
    // size is refused here.
    if (context->frame_size != static_cast<int>(audio::aac_frame_samples)) {
        return fail(
            fmt::format("AAC encoder: frames of {} samples instead of 1024", context->frame_size));
    }
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = static_cast<int>(audio::aac_frame_samples);
    frame->sample_rate = context->sample_rate;
    // The frame needs the context's layout so that av_frame_get_buffer makes one float plane per
    // channel, each holding 1024 samples.
    if (const int code = av_channel_layout_copy(&frame->ch_layout, &context->ch_layout); code < 0) {
        return fail("AAC encoder: " + av_error_text(code));
    }
    // An alignment of 0 lets libav pick the alignment it needs for the current CPU.
    if (const int code = av_frame_get_buffer(frame.get(), 0); code < 0) {
        return fail("AAC encoder: " + av_error_text(code));
    }
    return std::make_unique<LibavAacEncoder>(std::move(context), std::move(frame),
                                             std::move(packet));
}

}  // namespace nurvo::media
