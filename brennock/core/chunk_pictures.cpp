// SPDX-License-Identifier: MIT
// The picture, in SVG 1.1 user units (pixels): a title line; the plot, time from left
// to right up to the chunk's end and a margin past it where notes still sounding at
// the end run on (the game carries them into its restart of a music chunk); pitch
// from bottom to top on a scale of semitones that fits the notes drawn, each row
// labelled where the rows are tall enough, else each C and the notes played (in Hz
// for the PC speaker); the notes as bars a pixel short of their end, so that a note
// repeated on one voice stays two, shaded by their loudness, each voice a little
// lower in its row than the one before, so that voices in unison show each other;
// notes keyed off at the time they were keyed on left out, as the game never lets
// them sound; rhythm mode's drums in rows of their own under the plot; the
// instrument changes as ticks above the plot in their voice's colour; a grid and the
// time axis below, in seconds or in beats, with the chunk's own units (700 a second
// for music, 140 for sounds); a legend of the voices.
#include "chunk_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "opl_registers.h"
#include "text_format.h"

namespace brennock {

namespace {

constexpr double Width = 1200;
constexpr double Left = 70;
constexpr double PlotWidth = 1060;  // the chunk's time
constexpr double CarryWidth = 50;   // past the end
constexpr double Top = 70;
constexpr double PlotHeightWanted = 420;
constexpr double Bottom = 90;

// Voices 1-8 in colours told apart by most eyes; voice 0 in red, which the game keeps
// for its AdLib sounds; the PC speaker in the first colour.
const char* const VoiceColours[] = {"#d62728", "#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd",
                                    "#8c564b", "#e377c2", "#17becf", "#bcbd22"};

// The speaker's voice (-1) and the OPL's nine, from 0.
constexpr size_t VoiceSlots = OplVoices + 1;
size_t slotOf(int voice) { return static_cast<size_t>(voice + 1) % VoiceSlots; }

const char* colourOf(int voice) { return voice < 0 ? VoiceColours[1] : VoiceColours[voice % OplVoices]; }

std::string xmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) ? '?' : c;
        }
    }
    return out;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string number2(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

double pitchOf(double hertz) { return 69 + 12 * std::log2(hertz / 440.0); }

// The notes on the pitch scale: those heard, the drums apart.
bool drawn(const Note& note) { return note.hertz > 0 && !note.lost && note.drum == Drum::None; }

// A note's shade: full for the loudest, fading with the carrier's attenuation (0.75 dB
// a step) to a fifth at the quietest.
double shadeOf(uint8_t attenuation) { return 1.0 - 0.8 * std::min<double>(attenuation, 63) / 63.0; }

struct Scale {
    uint64_t length;
    double low;  // the lowest semitone shown
    double high;
    double rowHeight;
    double drumHeight;  // the rows of rhythm mode's drums under the plot, if any
    double x(uint64_t time) const { return Left + PlotWidth * static_cast<double>(time) / static_cast<double>(length); }
    double y(double pitch) const { return Top + (high - pitch) * rowHeight; }
    double plotHeight() const { return (high - low) * rowHeight; }
    double bottom() const { return Top + plotHeight() + drumHeight; }  // of the plot and the drums
    // Each voice lower in its row than the one before, by a twelfth of the row.
    double drop(int voice) const { return static_cast<double>(slotOf(voice)) * rowHeight / 12; }
};

constexpr double DrumRow = 10;

Scale scaleOf(const Timeline& timeline) {
    double low = 1e9, high = -1e9;
    bool drums = false;
    for (const Note& note : timeline.notes) {
        drums = drums || (note.drum != Drum::None && !note.lost);
        if (!drawn(note)) continue;
        low = std::min(low, pitchOf(note.hertz));
        high = std::max(high, pitchOf(note.hertz));
    }
    if (low > high) low = 60, high = 72;
    low = std::round(low) - 1;  // half a row's margin beyond the outer notes' rows
    high = std::round(high) + 1;
    const double rowHeight = std::clamp(PlotHeightWanted / (high - low), 2.0, 16.0);
    return {std::max<uint64_t>(timeline.length, 1), low, high, rowHeight, drums ? DrumCount * DrumRow : 0};
}

// A round step between the time axis' labels giving at most a dozen, for a chunk of
// any length: in seconds, or in beats (a power of two of them).
double tickStep(double seconds) {
    for (double step : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0})
        if (seconds / step <= 12) return step;
    double step = 1200;
    while (seconds / step > 12) step *= 2;
    return step;
}

double beatStep(double beats) {
    double step = 1;
    while (beats / step > 12) step *= 2;
    return step;
}

constexpr double MostGridLines = 240;

std::string tempoText(double beatsPerMinute) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", beatsPerMinute);
    return text;
}

std::string verticalLine(double x, double y1, double y2, const char* colour) {
    return "<line x1=\"" + number(x) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x) + "\" y2=\"" + number(y2) +
           "\" stroke=\"" + colour + "\"/>";
}

std::string timeAxis(const Scale& scale, const Timeline& timeline, double beatsPerMinute) {
    const double bottom = scale.bottom();
    const double seconds = static_cast<double>(timeline.length) / timeline.unitsPerSecond;
    const bool beats = beatsPerMinute > 0;
    const double secondsPerStep = beats ? 60.0 / beatsPerMinute : 1.0;
    const double span = seconds / secondsPerStep;  // in the axis' steps
    const double step = beats ? beatStep(span) : tickStep(span);
    // Grid lines a beat apart where they fit, else at each label.
    const double grid = beats && span <= MostGridLines ? 1.0 : step;
    auto xOf = [&](double at) {
        return scale.x(static_cast<uint64_t>(std::llround(at * secondsPerStep * timeline.unitsPerSecond)));
    };
    std::string svg = "<g class=\"grid\">\n";
    const uint64_t perLabel = static_cast<uint64_t>(std::llround(step / grid));
    for (uint64_t line = 1; static_cast<double>(line) * grid < span - 1e-9; ++line)
        svg +=
            verticalLine(xOf(static_cast<double>(line) * grid), Top, bottom, line % perLabel == 0 ? "#ccc" : "#eee") +
            "\n";
    svg += "</g>\n<g class=\"time\" font-size=\"11\" text-anchor=\"middle\">\n";
    for (uint64_t index = 0; static_cast<double>(index) * step <= span + 1e-9; ++index) {
        const double at = static_cast<double>(index) * step;
        const double x = xOf(at);
        svg += verticalLine(x, bottom, bottom + 5, "#444");
        char label[32];
        if (beats) std::snprintf(label, sizeof label, "%.0f", at);
        else std::snprintf(label, sizeof label, step < 1 ? "%.2f s" : "%.0f s", at);
        svg += "<text x=\"" + number(x) + "\" y=\"" + number(bottom + 18) + "\">" + label + "</text>\n";
    }
    const std::string units = timeline.unitsPerSecond == SoundRate ? "ticks" : "delay units";
    const std::string what = beats ? "beats at " + tempoText(beatsPerMinute) + " a minute" : std::string("seconds");
    svg += "<text x=\"" + number(Left + PlotWidth / 2) + "\" y=\"" + number(bottom + 36) + "\">" + what + " (" +
           std::to_string(timeline.unitsPerSecond) + " " + units + " a second; the chunk lasts " +
           std::to_string(timeline.length) + " " + units + ")</text>\n";
    return svg + "</g>\n";
}

constexpr double LabelSpacing = 11;  // the least distance between two labels of the pitch axis

// The rows labelled: every row where the rows are tall enough for it, else each C
// and then the rows played, where they leave room.
std::vector<int> labelledRows(const Scale& scale, const Timeline& timeline) {
    const int low = static_cast<int>(std::ceil(scale.low)), high = static_cast<int>(std::floor(scale.high));
    std::vector<int> rows;
    if (scale.rowHeight >= LabelSpacing) {
        for (int row = low; row <= high; ++row) rows.push_back(row);
        return rows;
    }
    std::set<int> played;
    for (const Note& note : timeline.notes)
        if (drawn(note)) played.insert(static_cast<int>(std::lround(pitchOf(note.hertz))));
    std::set<int> chosen;
    auto fits = [&](int row) {
        const auto next = chosen.lower_bound(row);
        if (next != chosen.end() && (*next - row) * scale.rowHeight < LabelSpacing) return false;
        return next == chosen.begin() || (row - *std::prev(next)) * scale.rowHeight >= LabelSpacing;
    };
    for (int row = low; row <= high; ++row)
        if (((row % 12) + 12) % 12 == 0 && fits(row)) chosen.insert(row);
    for (int row : played)
        if (row >= low && row <= high && fits(row)) chosen.insert(row);
    return {chosen.begin(), chosen.end()};
}

std::string pitchAxis(const Scale& scale, const Timeline& timeline, bool inHertz) {
    std::string svg = "<g class=\"pitch\" font-size=\"10\" text-anchor=\"end\">\n";
    for (int note : labelledRows(scale, timeline)) {
        const double y = scale.y(note);
        const bool c = ((note % 12) + 12) % 12 == 0;
        svg += "<line x1=\"" + number(Left) + "\" y1=\"" + number(y) + "\" x2=\"" + number(Left + PlotWidth) +
               "\" y2=\"" + number(y) + "\" stroke=\"" + (c ? "#ddd" : "#f2f2f2") + "\"/>";
        const std::string label =
            inHertz ? std::to_string(std::lround(440 * std::pow(2.0, (note - 69) / 12.0))) + " Hz" : noteName(note);
        svg += "<text x=\"" + number(Left - 6) + "\" y=\"" + number(y + 3.5) + "\"" +
               (c ? " font-weight=\"bold\"" : "") + ">" + label + "</text>\n";
    }
    return svg + "</g>\n";
}

// A bar of one note, or of the notes of one voice that start and end within one
// pixel's column on neighbouring semitones. A voice's notes follow one another, so a
// column and voice draws one note that crosses into it, one that starts there and
// runs on, and a bar for each run of semitones the notes within it touch: the
// picture's size stays bounded whatever the chunk holds. A sound's 255 bytes reach
// about a hundred semitones, so at most some fifty runs a column (about 55 000 bars,
// 7 MB, at the worst); music holds at most 16383 register writes.
struct Bar {
    int voice;
    double x;
    double end;
    double lowest;  // the lowest and highest pitch, in semitones
    double highest;
    double lowestHertz;
    double highestHertz;
    uint64_t notes;
    bool soundingAtEnd;
    uint8_t attenuation;  // the loudest note's
};

std::string loudness(uint8_t attenuation) { return attenuation == 0 ? "" : ", -" + number(0.75 * attenuation) + " dB"; }

std::string barSvg(const Scale& scale, const Bar& bar, bool speaker) {
    auto name = [&](double hertz) {
        return speaker ? std::to_string(std::lround(hertz)) + " Hz" : noteName(nearestNote(hertz));
    };
    std::string title = bar.voice >= 0 ? "voice " + std::to_string(bar.voice) + ": " : "";
    if (bar.notes == 1)
        title += name(bar.lowestHertz) + loudness(bar.attenuation) +
                 (bar.soundingAtEnd ? ", still sounding at the end" : "");
    else
        title += countOf(bar.notes, speaker ? "tone" : "note", speaker ? "tones" : "notes") + " within a pixel, " +
                 name(bar.lowestHertz) +
                 (name(bar.highestHertz) == name(bar.lowestHertz) ? "" : " to " + name(bar.highestHertz));
    const double height = (bar.highest - bar.lowest + 1) * scale.rowHeight;
    // A pixel short of its end, where it is wide enough to spare one: a note repeated
    // at once stays two.
    const double wide = bar.end - bar.x;
    const double width = wide >= 3 ? wide - 1 : std::max(wide, 1.0);
    const double shade = shadeOf(bar.attenuation);
    std::string look = shade < 1 ? " fill-opacity=\"" + number2(shade) + "\"" : "";
    if (bar.soundingAtEnd) look += " stroke=\"#000\" stroke-dasharray=\"3 2\" stroke-width=\"0.8\"";
    return "<rect x=\"" + number(bar.x) + "\" y=\"" + number(scale.y(bar.highest + 0.5) + scale.drop(bar.voice)) +
           "\" width=\"" + number(width) + "\" height=\"" + number(std::max(height, 1.0)) + "\"" + look + " fill=\"" +
           colourOf(bar.voice) + "\"><title>" + title + "</title></rect>\n";
}

// The notes of one voice gathered within one pixel's column, by semitone.
struct Column {
    struct Row {
        uint64_t notes;
        double lowestHertz;
        double highestHertz;
        uint8_t attenuation;
    };
    bool open = false;
    int voice = 0;
    double column = 0;
    double x = 0;
    double end = 0;
    std::map<long, Row> rows;

    void add(double hertz, long row, uint8_t attenuation) {
        auto [it, added] = rows.try_emplace(row, Row{0, hertz, hertz, attenuation});
        ++it->second.notes;
        it->second.lowestHertz = std::min(it->second.lowestHertz, hertz);
        it->second.highestHertz = std::max(it->second.highestHertz, hertz);
        it->second.attenuation = std::min(it->second.attenuation, attenuation);
    }

    // A bar for each run of neighbouring semitones.
    std::string flush(const Scale& scale, bool speaker) {
        std::string svg;
        for (auto it = rows.begin(); open && it != rows.end();) {
            Bar bar{voice,
                    x,
                    end,
                    static_cast<double>(it->first),
                    static_cast<double>(it->first),
                    it->second.lowestHertz,
                    it->second.highestHertz,
                    it->second.notes,
                    false,
                    it->second.attenuation};
            long last = it->first;
            for (++it; it != rows.end() && it->first == last + 1; ++it) {
                last = it->first;
                bar.highest = static_cast<double>(last);
                bar.highestHertz = it->second.highestHertz;
                bar.notes += it->second.notes;
                bar.attenuation = std::min(bar.attenuation, it->second.attenuation);
            }
            if (bar.notes == 1) bar.lowest = bar.highest = pitchOf(bar.lowestHertz);  // a note alone at its pitch
            svg += barSvg(scale, bar, speaker);
        }
        rows.clear();
        open = false;
        return svg;
    }
};

double endOf(const Scale& scale, const Note& note) {
    return note.soundingAtEnd ? Left + PlotWidth + CarryWidth : scale.x(note.end);
}

std::string noteBars(const Scale& scale, const Timeline& timeline, bool speaker) {
    std::string svg = "<g class=\"notes\">\n";
    std::vector<Column> columns(VoiceSlots);  // the one each voice is gathering, the speaker's first
    for (const Note& note : timeline.notes) {
        if (!drawn(note)) continue;
        const double pitch = pitchOf(note.hertz);
        const double x = scale.x(note.start);
        const double end = endOf(scale, note);
        const double column = std::floor(x);
        Column& gathering = columns[slotOf(note.voice)];
        const bool within = end < column + 1.0;
        if (gathering.open && (!within || gathering.column != column)) svg += gathering.flush(scale, speaker);
        if (!within) {  // wide enough to stand alone, at its own pitch
            svg += barSvg(scale,
                          {note.voice, x, end, pitch, pitch, note.hertz, note.hertz, 1, note.soundingAtEnd,
                           note.attenuation},
                          speaker);
            continue;
        }
        if (!gathering.open) gathering = {true, note.voice, column, x, end, {}};
        gathering.end = std::max(gathering.end, end);
        gathering.add(note.hertz, std::lround(pitch), note.attenuation);
    }
    for (Column& gathering : columns) svg += gathering.flush(scale, speaker);
    return svg + "</g>\n";
}

const char* const DrumNames[DrumCount] = {"hi-hat", "cymbal", "tom-tom", "snare", "bass drum"};

// Rhythm mode's drums in rows of their own, the bass drum lowest: a drum's strikes
// within one pixel's column are one mark, for the same reason as the notes' bars.
std::string drumRows(const Scale& scale, const Timeline& timeline) {
    if (scale.drumHeight == 0) return "";
    const double top = Top + scale.plotHeight();
    std::string svg = "<g class=\"drums\" font-size=\"10\">\n";
    svg += "<rect x=\"" + number(Left) + "\" y=\"" + number(top) + "\" width=\"" + number(PlotWidth) + "\" height=\"" +
           number(scale.drumHeight) + "\" fill=\"#f6f6f6\" stroke=\"#888\"/>\n";
    for (int drum = 0; drum < DrumCount; ++drum)
        svg += "<text x=\"" + number(Left - 6) + "\" y=\"" + number(top + (drum + 0.5) * DrumRow + 3.5) +
               "\" text-anchor=\"end\">" + DrumNames[DrumCount - 1 - drum] + "</text>\n";
    std::array<double, DrumCount> lastColumn;
    lastColumn.fill(-1);
    for (const Note& note : timeline.notes) {
        if (note.drum == Drum::None || note.lost) continue;
        const size_t drum = static_cast<size_t>(note.drum);
        const double x = scale.x(note.start);
        if (std::floor(x) == lastColumn[drum]) continue;
        lastColumn[drum] = std::floor(x);
        const double wide = endOf(scale, note) - x;
        const double y = top + static_cast<double>(DrumCount - 1 - drum) * DrumRow + 1;
        svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" +
               number(wide >= 3 ? wide - 1 : std::max(wide, 1.0)) + "\" height=\"" + number(DrumRow - 2) +
               "\" fill=\"" + colourOf(note.voice) + "\"><title>" + DrumNames[drum] + " (voice " +
               std::to_string(note.voice) + ")" + loudness(note.attenuation) + "</title></rect>\n";
    }
    return svg + "</g>\n";
}

const std::string* instrumentName(const PictureSubject& subject, const InstrumentRegisters& registers) {
    for (const NamedInstrument& instrument : subject.bank)
        if (instrument.registers == registers) return &instrument.name;
    return nullptr;
}

constexpr double NameSpacing = 90;  // between the instruments' names written above the marks

// One mark a pixel's column and voice, for the same reason; the instrument's name
// beside it where the bank holds it and the last name written leaves room.
std::string instrumentTicks(const Scale& scale, const PictureSubject& subject, const Timeline& timeline) {
    std::string svg = "<g class=\"instruments\" font-size=\"9\">\n";
    std::vector<double> lastColumn(VoiceSlots, -1.0);
    double lastName = -NameSpacing;
    for (const InstrumentChange& change : timeline.instrumentChanges) {
        const double x = scale.x(change.time);
        double& last = lastColumn[slotOf(change.voice)];
        if (std::floor(x) == last) continue;
        last = std::floor(x);
        const std::string* name = instrumentName(subject, change.registers);
        svg += "<path d=\"M" + number(x - 3) + " " + number(Top - 12) + " h6 l-3 6 z\" fill=\"" +
               colourOf(change.voice) + "\"><title>voice " + std::to_string(change.voice) + ": instrument change" +
               (name != nullptr ? " to " + xmlText(*name) : "") + "</title></path>\n";
        // The end's label stands over the plot's last stretch.
        if (name == nullptr || x - lastName < NameSpacing || x > Left + PlotWidth - NameSpacing) continue;
        lastName = x;
        svg += "<text x=\"" + number(x - 3) + "\" y=\"" + number(Top - 30) + "\" fill=\"" + colourOf(change.voice) +
               "\">" + xmlText(*name) + "</text>\n";
    }
    return svg + "</g>\n";
}

std::string endMark(const Scale& scale, const PictureSubject& subject) {
    const double x = Left + PlotWidth;
    const double bottom = scale.bottom();
    std::string svg = "<g class=\"end\" font-size=\"11\">\n<line x1=\"" + number(x) + "\" y1=\"" + number(Top - 16) +
                      "\" x2=\"" + number(x) + "\" y2=\"" + number(bottom) +
                      "\" stroke=\"#000\" stroke-dasharray=\"4 3\"/>\n";
    const std::string label = subject.kind == ChunkKind::Music ? "end: the game loops" : "end";
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(Top - 20) + "\" text-anchor=\"middle\">" + label + "</text>\n";
    if (subject.cut)
        svg += "<text x=\"" + number(x - 4) + "\" y=\"" + number(Top + scale.plotHeight() - 6) +
               "\" text-anchor=\"end\" fill=\"#d62728\">cut here by tolvane's size limit</text>\n";
    return svg + "</g>\n";
}

std::string legend(const Timeline& timeline, double y) {
    std::set<int> voices;
    for (const Note& note : timeline.notes) voices.insert(note.voice);
    for (const InstrumentChange& change : timeline.instrumentChanges) voices.insert(change.voice);
    std::string svg = "<g class=\"legend\" font-size=\"11\">\n";
    double x = Left;
    for (int voice : voices) {
        if (voice < 0) continue;
        svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y - 9) + "\" width=\"10\" height=\"10\" fill=\"" +
               colourOf(voice) + "\"/><text x=\"" + number(x + 14) + "\" y=\"" + number(y) + "\">voice " +
               std::to_string(voice) + (voice == 0 ? " (the AdLib sounds' voice)" : "") + "</text>\n";
        x += voice == 0 ? 200 : 70;
    }
    return svg + "<text x=\"" + number(Left + PlotWidth) + "\" y=\"" + number(y) +
           "\" text-anchor=\"end\" fill=\"#666\">paler: quieter</text>\n</g>\n";
}

std::string titleOf(const PictureSubject& subject, const Timeline& timeline) {
    uint64_t lost = 0;
    for (const Note& note : timeline.notes) lost += note.lost ? 1 : 0;
    const bool speaker = subject.kind == ChunkKind::PcSpeaker;
    std::string title = subject.title + ": " + kindName(subject.kind) + ", " +
                        seconds(timeline.length, timeline.unitsPerSecond) + " s, " +
                        countOf(timeline.notes.size() - lost, speaker ? "tone" : "note", speaker ? "tones" : "notes");
    if (lost > 0) title += " (and " + std::to_string(lost) + " keyed on and off at once, never heard)";
    if (subject.kind == ChunkKind::Music && timeline.voiceZeroWrites > 0) title += ", voice 0 written";
    return title;
}

}  // namespace

std::string svgPicture(const PictureSubject& subject, const Timeline& timeline) {
    const Scale scale = scaleOf(timeline);
    const double height = scale.bottom() + Bottom;
    const bool speaker = subject.kind == ChunkKind::PcSpeaker;
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "version=\"1.1\" width=\"" +
        number(Width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(Width) + " " + number(height) +
        "\" font-family=\"sans-serif\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    svg += "<text x=\"" + number(Left) + "\" y=\"24\" font-size=\"16\">" + xmlText(titleOf(subject, timeline)) +
           "</text>\n";
    svg += "<rect x=\"" + number(Left) + "\" y=\"" + number(Top) + "\" width=\"" + number(PlotWidth) + "\" height=\"" +
           number(scale.plotHeight()) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    svg += pitchAxis(scale, timeline, speaker) + timeAxis(scale, timeline, subject.beatsPerMinute) +
           noteBars(scale, timeline, speaker) + drumRows(scale, timeline) + instrumentTicks(scale, subject, timeline) +
           endMark(scale, subject);
    if (!speaker) svg += legend(timeline, height - 12);
    return svg + "</svg>\n";
}

}  // namespace brennock
