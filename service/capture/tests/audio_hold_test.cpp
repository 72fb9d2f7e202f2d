// The hold that lets audio go on only once the video of its moment has come, driven by packet
// sequences written as text: "v100" is a video packet at 100 ms (33 ms long), "a100" an audio
// packet of track 0 at 100 ms (21 ms long), "b100" one of track 1.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "service/capture/audio_hold.h"

namespace nurvo::service::capture {
namespace {

using pipeline::AudioHold;

MediaPacket packet_of(const std::string& word) {
    const bool video = word[0] == 'v';
    const std::int64_t pts_us = std::stoll(word.substr(1)) * 1000;
    return MediaPacket{SharedBytes::copy_of(std::vector<std::uint8_t>{1}),
                       pts_us,
                       pts_us,
                       video ? 33'333 : 21'333,
                       video ? PacketKind::video : PacketKind::audio,
                       static_cast<std::uint8_t>(word[0] == 'b' ? 1 : 0),
                       false};
}

std::string word_of(const MediaPacket& packet) {
    std::string word(1, packet.kind == PacketKind::video ? 'v' : (packet.track == 1 ? 'b' : 'a'));
    word += std::to_string(packet.pts_us / 1000);
    return word;
}

// What goes on after each packet of `input`, steps joined by " | ", then what `release_all`
// gives, after " || ".
std::string run(const std::string& input) {
    AudioHold hold;
    std::istringstream words(input);
    std::string text;
    bool first = true;
    std::vector<MediaPacket> out;
    for (std::string word; words >> word;) {
        hold.take(packet_of(word), out);
        if (!first) {
            text += " | ";
        }
        first = false;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (i != 0) {
                text += ' ';
            }
            text += word_of(out[i]);
        }
        out.clear();
    }
    hold.release_all(out);
    text += " ||";
    for (const MediaPacket& p : out) {
        text += ' ';
        text += word_of(p);
    }
    return text;
}

TEST(AudioHold, LetsAudioGoOnceTheVideoOfItsMomentHasCome) {
    struct Case {
        std::string what;
        std::string input;
        std::string passed;
    };
    const Case cases[] = {
        {"video in step with its audio passes it at once", "v0 a0 a21 v33 a42",
         "v0 | a0 | a21 | v33 | a42 ||"},
        {"audio ahead of the video waits for it and follows it", "a0 a21 a42 v0 v33",
         " |  |  | v0 a0 a21 | v33 a42 ||"},
        {"audio before any video waits; at the end it is let go", "a0 a21", " |  || a0 a21"},
        {"audio beginning after the video's end waits", "v0 a34 v33", "v0 |  | v33 a34 ||"},
        {"a keyframe comes before the audio of its moment", "v0 a40 a70 v33 v66",
         "v0 |  |  | v33 a40 | v66 a70 ||"},
        {"a held track does not hold back another's covered audio", "v0 b50 a10",
         "v0 |  | a10 || b50"},
        {"two tracks released in their arrival order", "b0 a0 b21 a21 v0 v33",
         " |  |  |  | v0 b0 a0 b21 a21 | v33 ||"},
        {"without video, audio goes 0.5 s behind the newest audio", "a0 a21 a500 a521 a522",
         " |  | a0 | a21 |  || a500 a521 a522"},
        {"video 0.4 s late still comes before its audio", "a0 a21 a400 v0 a421",
         " |  |  | v0 a0 a21 |  || a400 a421"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.input), c.passed) << c.what;
    }
}

}  // namespace
}  // namespace nurvo::service::capture
