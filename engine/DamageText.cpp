// The one table from the readers' damage notes to the string table's texts. Counts choose the English
// singular or plural text; every figure stays digits, in both languages.
#include "engine/DamageText.h"

#include "resources/ResourceIds.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

// What fills one placeholder: digits or a FOURCC as they stand, or a text of the table.
struct Part {
    // The constructors are implicit so that one braced list can mix strings, numbers and nested
    // texts. Each fills one member and leaves the other at its default.
    Part(std::string w) : word(std::move(w)) {}
    Part(int64_t number) : word(std::to_string(number)) {}
    Part(LocalText t) : text(std::move(t)) {}
    std::string word;
    LocalText text;
};

// Builds a table text whose placeholders are filled by parts in order, so the order in a call is
// the order the string table counts them in.
LocalText Text(int id, std::initializer_list<Part> parts)
{
    LocalText text(id);
    for (const Part& part : parts) {
        // Both lists grow for each part, whichever member it filled, so entry i of args and entry
        // i of phrases belong to the same placeholder. Pushing only the filled one would shift
        // every later part.
        text.args.push_back(part.word);
        text.phrases.push_back(part.text);
    }
    return text;
}

// A note's value i; 0 for one it lacks, so a note cut short still reads.
int64_t At(const DamageNote& note, size_t i) { return i < note.values.size() ? note.values[i] : 0; }

// The text for one of something, or for more than one.
LocalText Counted(int one, int many, int64_t count) { return Text(count == 1 ? one : many, {count}); }

// A role that is neither Video nor Audio gets the general stream text. That also covers a number
// cast from a note that matches no enumerator.
LocalText StreamName(DamageStream role, int64_t number)
{
    const int id = role == DamageStream::Video   ? res::kStrDamageVideoStream
                   : role == DamageStream::Audio ? res::kStrDamageAudioStream
                                                 : res::kStrDamageStream;
    return Text(id, {number});
}

LocalText ChunksLost(int64_t count) { return Counted(res::kStrDamageChunkLost, res::kStrDamageChunksLost, count); }
LocalText Frames(int64_t count) { return Counted(res::kStrDamageFrame, res::kStrDamageFrames, count); }

// Reads values 1 to 3 of the note and leaves value 0 to the callers, which name the stream with
// it. One and two channels have words of their own; any other count, also the 0 of a missing
// value, is given in digits.
LocalText Pcm(const DamageNote& note)
{
    const int64_t channels = At(note, 3);
    const LocalText layout = channels == 1   ? Text(res::kStrDamageMono, {})
                             : channels == 2 ? Text(res::kStrDamageStereo, {})
                                             : Text(res::kStrDamageChannels, {channels});
    return Text(res::kStrDamagePcm, {At(note, 1), At(note, 2), layout});
}

// Milliseconds as seconds with one decimal.
std::string Seconds(int64_t milliseconds)
{
    char text[32];
    // Rounds to the nearest tenth: 1500 gives "1.5", and 40 gives "0.0".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

// A negative tag stands for audio whose format is not known, and 0x0055 is the registered tag of
// MP3. Any other tag is shown as hexadecimal digits, so 0x0161 reads "0161"; a note that lacks the
// value reads "0000", since At gives 0.
LocalText UncarriedAudio(int64_t tag)
{
    if (tag < 0) return Text(res::kStrDamageAudio, {});
    if (tag == 0x0055) return Text(res::kStrDamageMp3Audio, {});
    char hex[16];
    // The mask keeps the 16 bits a format tag has, so the result is four digits whatever the note
    // carried.
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(tag & 0xFFFF));
    return Text(res::kStrDamageAudioFormat, {std::string(hex)});
}

}  // namespace

// Chooses the text by the note's kind and reads its values by position. The positions differ
// between kinds: some begin with a stream's role and then its number, others with the number or a
// count, so a case must match the order in which the readers fill that kind.
LocalText DamageText(const DamageNote& note)
{
    // Called only in the cases whose value 0 is a role; elsewhere that value is a stream number, a
    // count or another figure, and the cast would be meaningless.
    const auto role = [&] { return static_cast<DamageStream>(At(note, 0)); };
    switch (note.kind) {
    case DamageKind::ListMisnamed:
        return Text(res::kStrDamageListMisnamed, {StreamName(role(), At(note, 1)), note.code});
    case DamageKind::VideoRecovered:
        // Only 525 selects NTSC; any other line count, and a missing one, reads as PAL.
        return Text(res::kStrDamageRecoveredFromFrames,
                    {StreamName(DamageStream::Video, At(note, 0)),
                     std::string(At(note, 1) == 525 ? "NTSC DV (720x480, 29.97 fps)" : "PAL DV (720x576, 25 fps)")});
    case DamageKind::AudioFromFormat:
        return Text(res::kStrDamageRecoveredFromFormat, {StreamName(DamageStream::Audio, At(note, 0)), Pcm(note)});
    case DamageKind::AudioFromChunks:
        return Text(res::kStrDamageRecoveredFromChunks, {StreamName(DamageStream::Audio, At(note, 0)), Pcm(note)});
    case DamageKind::StreamUntold:
        return Text(res::kStrDamageLostUntold, {StreamName(role(), At(note, 1)), ChunksLost(At(note, 2))});
    case DamageKind::VideoNotDv:
        return Text(res::kStrDamageLostNotDv, {StreamName(DamageStream::Video, At(note, 0)), ChunksLost(At(note, 1))});
    case DamageKind::AudioUntimed:
        return Text(res::kStrDamageLostUntimed,
                    {StreamName(DamageStream::Audio, At(note, 0)), ChunksLost(At(note, 1))});
    case DamageKind::AudioRateUnknown:
        return Text(res::kStrDamageLostRate,
                    {StreamName(DamageStream::Audio, At(note, 0)), At(note, 1), ChunksLost(At(note, 2))});
    case DamageKind::StreamWithoutHeader:
        return Text(res::kStrDamageNoStreamHeader, {At(note, 0), ChunksLost(At(note, 1))});
    case DamageKind::RiffWrapped:
        return Text(res::kStrDamageRiffWrapped, {});
    case DamageKind::RiffShort:
        return Text(res::kStrDamageRiffShort, {At(note, 0)});
    case DamageKind::NoIndex:
        return Text(res::kStrDamageNoIndex, {Frames(At(note, 0))});
    case DamageKind::IndexDamaged:
        return Text(res::kStrDamageIndexDamaged, {At(note, 0), Frames(At(note, 1))});
    case DamageKind::IndexEnds:
        return Text(res::kStrDamageIndexEnds, {At(note, 0), Frames(At(note, 1))});
    case DamageKind::ZerosSkipped:
        return Text(res::kStrDamageZeros, {At(note, 0), At(note, 1)});
    case DamageKind::ZeroBlocksSkipped:
        return Text(res::kStrDamageZeroBlocks, {At(note, 0), At(note, 1), At(note, 2)});
    case DamageKind::EmptyGap:
        return Text(res::kStrDamageEmptyGap, {At(note, 0), At(note, 1)});
    case DamageKind::ShortGap:
        return Text(res::kStrDamageShortGap, {At(note, 0), At(note, 1)});
    case DamageKind::MoreGaps:
        // Counted would pass the count alone, but both of these texts take a second value, so the
        // singular is chosen here.
        return Text(At(note, 0) == 1 ? res::kStrDamageMoreGap : res::kStrDamageMoreGaps, {At(note, 0), At(note, 1)});
    case DamageKind::GapAudio:
        // One length fills two placeholders of this text, hence the same value twice.
        return Text(res::kStrDamageGapAudio, {Seconds(At(note, 0)), Seconds(At(note, 0))});
    case DamageKind::GapsAudio:
        return Text(res::kStrDamageGapsAudio, {Seconds(At(note, 0))});
    case DamageKind::OtherSystemFrames: {
        const std::string system = At(note, 2) == 525 ? "NTSC" : "PAL";
        // The singular text has no placeholder for the count, so the system comes first in it and
        // second in the plural. Swapping the ids without reordering the parts would put the words
        // in the wrong places.
        if (At(note, 0) == 1) return Text(res::kStrDamageOtherSystemFrame, {system, At(note, 1)});
        return Text(res::kStrDamageOtherSystemFrames, {At(note, 0), system, At(note, 1)});
    }
    case DamageKind::RepeatedFrames:
        return Counted(res::kStrDamageRepeatedFrame, res::kStrDamageRepeatedFrames, At(note, 0));
    case DamageKind::UnreadableChunks:
        return Counted(res::kStrDamageUnreadableChunk, res::kStrDamageUnreadableChunks, At(note, 0));
    case DamageKind::AudioBlockSize:
        return Text(res::kStrDamageBlockSize, {At(note, 0), At(note, 1)});
    case DamageKind::UncarriedAudio:
        return Text(res::kStrDamageUncarried, {At(note, 0), UncarriedAudio(At(note, 1))});
    case DamageKind::UncarriedVideo:
        // Without a code the video is named in general terms, so no empty quotation of a code
        // appears.
        return Text(res::kStrDamageUncarried,
                    {At(note, 0),
                     note.code.empty() ? Text(res::kStrDamageVideo, {}) : Text(res::kStrDamageVideoOf, {note.code})});
    case DamageKind::UncarriedStream:
        return Text(res::kStrDamageUncarried, {At(note, 0), note.code});
    case DamageKind::RawSkipped:
        return Text(res::kStrDamageRawSkipped, {At(note, 0), At(note, 1)});
    case DamageKind::RawSkippedPlaces:
        return Text(res::kStrDamageRawSkippedPlaces, {At(note, 0), At(note, 1), At(note, 2)});
    case DamageKind::RawCutShort:
        return Counted(res::kStrDamageCutFrame, res::kStrDamageCutFrames, At(note, 0));
    case DamageKind::RawEndsInFrame:
        return Text(res::kStrDamageEndsInFrame, {At(note, 0), At(note, 1), At(note, 2)});
    case DamageKind::RawWholeFrames:
        return Counted(res::kStrDamageWholeFrame, res::kStrDamageWholeFrames, At(note, 0));
    case DamageKind::RawWholeFramesPartLost:
        // The whole counted sentence goes in as a phrase, so its singular or plural is settled
        // before the outer text is rendered.
        return Text(res::kStrDamagePartLost,
                    {Counted(res::kStrDamageWholeFrame, res::kStrDamageWholeFrames, At(note, 0))});
    }
    // The switch has no default, so a kind without a case arrives here and yields an empty text.
    return {};
}

LocalText DamageLine(const std::vector<DamageNote>& notes)
{
    LocalText line;
    // The joining text takes two phrases, a finding and the rest of the line, so the line is built
    // from the back. For notes a, b, c it is first c, then (b, c), then (a, (b, c)), which reads
    // a, b, c. The nesting grows by one level with each note.
    for (auto note = notes.rbegin(); note != notes.rend(); ++note)
        line = line.Empty() ? DamageText(*note) : Text(res::kStrFindings, {DamageText(*note), line});
    return line;
}
