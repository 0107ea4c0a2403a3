// SPDX-License-Identifier: MIT
// The picture, in SVG 1.1 user units (pixels): a title line; the plot, time from left
// to right up to the chunk's end and a margin past it where notes still sounding at
// the end run on (the game carries them into its restart of a music chunk); pitch
// from bottom to top on a scale of semitones, labelled at each C (in Hz for the PC
// speaker); the notes as bars, the instrument changes as ticks above the plot in
// their voice's colour; the time axis in seconds below, with the chunk's own units
// (700 a second for music, 140 for sounds); a legend of the voices.
#include "chunk_pictures.h"

#include <algorithm>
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

double pitchOf(double hertz) { return 69 + 12 * std::log2(hertz / 440.0); }

struct Scale {
    uint64_t length;
    double low;  // the lowest semitone shown
    double high;
    double rowHeight;
    double x(uint64_t time) const { return Left + PlotWidth * static_cast<double>(time) / static_cast<double>(length); }
    double y(double pitch) const { return Top + (high - pitch) * rowHeight; }
    double plotHeight() const { return (high - low) * rowHeight; }
};

Scale scaleOf(const Timeline& timeline) {
    double low = 1e9, high = -1e9;
    for (const Note& note : timeline.notes) {
        if (note.hertz <= 0) continue;
        low = std::min(low, pitchOf(note.hertz));
        high = std::max(high, pitchOf(note.hertz));
    }
    if (low > high) low = 60, high = 72;
    low = std::floor(low) - 2;
    high = std::ceil(high) + 2;
    const double rowHeight = std::clamp(PlotHeightWanted / (high - low), 2.0, 16.0);
    return {std::max<uint64_t>(timeline.length, 1), low, high, rowHeight};
}

// Seconds between the time axis' ticks: a round step giving at most a dozen, for a
// chunk of any length.
double tickStep(double seconds) {
    for (double step : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0})
        if (seconds / step <= 12) return step;
    double step = 1200;
    while (seconds / step > 12) step *= 2;
    return step;
}

std::string timeAxis(const Scale& scale, const Timeline& timeline) {
    const double bottom = Top + scale.plotHeight();
    const double seconds = static_cast<double>(timeline.length) / timeline.unitsPerSecond;
    const double step = tickStep(seconds);
    std::string svg = "<g class=\"time\" font-size=\"11\" text-anchor=\"middle\">\n";
    for (double at = 0; at <= seconds + 1e-9; at += step) {
        const double x = scale.x(static_cast<uint64_t>(std::llround(at * timeline.unitsPerSecond)));
        svg += "<line x1=\"" + number(x) + "\" y1=\"" + number(bottom) + "\" x2=\"" + number(x) + "\" y2=\"" +
               number(bottom + 5) + "\" stroke=\"#444\"/>";
        char label[32];
        std::snprintf(label, sizeof label, step < 1 ? "%.2f s" : "%.0f s", at);
        svg += "<text x=\"" + number(x) + "\" y=\"" + number(bottom + 18) + "\">" + label + "</text>\n";
    }
    const std::string units = timeline.unitsPerSecond == SoundRate ? "ticks" : "delay units";
    svg += "<text x=\"" + number(Left + PlotWidth / 2) + "\" y=\"" + number(bottom + 36) + "\">seconds (" +
           std::to_string(timeline.unitsPerSecond) + " " + units + " a second; the chunk lasts " +
           std::to_string(timeline.length) + " " + units + ")</text>\n";
    return svg + "</g>\n";
}

std::string pitchAxis(const Scale& scale, bool inHertz) {
    std::string svg = "<g class=\"pitch\" font-size=\"11\" text-anchor=\"end\">\n";
    for (int note = static_cast<int>(std::ceil(scale.low)); note <= static_cast<int>(scale.high); ++note) {
        if (((note % 12) + 12) % 12 != 0) continue;
        const double y = scale.y(note);
        svg += "<line x1=\"" + number(Left) + "\" y1=\"" + number(y) + "\" x2=\"" + number(Left + PlotWidth) +
               "\" y2=\"" + number(y) + "\" stroke=\"#ddd\"/>";
        const std::string label =
            inHertz ? std::to_string(std::lround(440 * std::pow(2.0, (note - 69) / 12.0))) + " Hz" : noteName(note);
        svg += "<text x=\"" + number(Left - 6) + "\" y=\"" + number(y + 4) + "\">" + label + "</text>\n";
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
};

std::string barSvg(const Scale& scale, const Bar& bar, bool speaker) {
    auto name = [&](double hertz) {
        return speaker ? std::to_string(std::lround(hertz)) + " Hz" : noteName(nearestNote(hertz));
    };
    std::string title = bar.voice >= 0 ? "voice " + std::to_string(bar.voice) + ": " : "";
    if (bar.notes == 1) title += name(bar.lowestHertz) + (bar.soundingAtEnd ? ", still sounding at the end" : "");
    else
        title += countOf(bar.notes, speaker ? "tone" : "note", speaker ? "tones" : "notes") + " within a pixel, " +
                 name(bar.lowestHertz) +
                 (name(bar.highestHertz) == name(bar.lowestHertz) ? "" : " to " + name(bar.highestHertz));
    const double height = (bar.highest - bar.lowest + 1) * scale.rowHeight;
    return "<rect x=\"" + number(bar.x) + "\" y=\"" + number(scale.y(bar.highest + 0.5)) + "\" width=\"" +
           number(std::max(bar.end - bar.x, 1.0)) + "\" height=\"" + number(std::max(height, 1.0)) + "\" fill=\"" +
           colourOf(bar.voice) + "\"" + (bar.soundingAtEnd ? " fill-opacity=\"0.6\"" : "") + "><title>" + title +
           "</title></rect>\n";
}

// The notes of one voice gathered within one pixel's column, by semitone.
struct Column {
    struct Row {
        uint64_t notes;
        double lowestHertz;
        double highestHertz;
    };
    bool open = false;
    int voice = 0;
    double column = 0;
    double x = 0;
    double end = 0;
    std::map<long, Row> rows;

    void add(double hertz, long row) {
        auto [it, added] = rows.try_emplace(row, Row{0, hertz, hertz});
        ++it->second.notes;
        it->second.lowestHertz = std::min(it->second.lowestHertz, hertz);
        it->second.highestHertz = std::max(it->second.highestHertz, hertz);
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
                    false};
            long last = it->first;
            for (++it; it != rows.end() && it->first == last + 1; ++it) {
                last = it->first;
                bar.highest = static_cast<double>(last);
                bar.highestHertz = it->second.highestHertz;
                bar.notes += it->second.notes;
            }
            if (bar.notes == 1) bar.lowest = bar.highest = pitchOf(bar.lowestHertz);  // a note alone at its pitch
            svg += barSvg(scale, bar, speaker);
        }
        rows.clear();
        open = false;
        return svg;
    }
};

std::string noteBars(const Scale& scale, const Timeline& timeline, bool speaker) {
    std::string svg = "<g class=\"notes\">\n";
    std::vector<Column> columns(VoiceSlots);  // the one each voice is gathering, the speaker's first
    for (const Note& note : timeline.notes) {
        if (note.hertz <= 0) continue;
        const double pitch = pitchOf(note.hertz);
        const double x = scale.x(note.start);
        const double end = note.soundingAtEnd ? Left + PlotWidth + CarryWidth : scale.x(note.end);
        const double column = std::floor(x);
        Column& gathering = columns[slotOf(note.voice)];
        const bool within = end < column + 1.0;
        if (gathering.open && (!within || gathering.column != column)) svg += gathering.flush(scale, speaker);
        if (!within) {  // wide enough to stand alone, at its own pitch
            svg += barSvg(scale, {note.voice, x, end, pitch, pitch, note.hertz, note.hertz, 1, note.soundingAtEnd},
                          speaker);
            continue;
        }
        if (!gathering.open) gathering = {true, note.voice, column, x, end, {}};
        gathering.end = std::max(gathering.end, end);
        gathering.add(note.hertz, std::lround(pitch));
    }
    for (Column& gathering : columns) svg += gathering.flush(scale, speaker);
    return svg + "</g>\n";
}

// One mark a pixel's column and voice, for the same reason.
std::string instrumentTicks(const Scale& scale, const Timeline& timeline) {
    std::string svg = "<g class=\"instruments\">\n";
    std::vector<double> lastColumn(VoiceSlots, -1.0);
    for (const InstrumentChange& change : timeline.instrumentChanges) {
        const double x = scale.x(change.time);
        double& last = lastColumn[slotOf(change.voice)];
        if (std::floor(x) == last) continue;
        last = std::floor(x);
        svg += "<path d=\"M" + number(x - 3) + " " + number(Top - 12) + " h6 l-3 6 z\" fill=\"" +
               colourOf(change.voice) + "\"><title>voice " + std::to_string(change.voice) +
               ": instrument change</title></path>\n";
    }
    return svg + "</g>\n";
}

std::string endMark(const Scale& scale, const PictureSubject& subject) {
    const double x = Left + PlotWidth;
    const double bottom = Top + scale.plotHeight();
    std::string svg = "<g class=\"end\" font-size=\"11\">\n<line x1=\"" + number(x) + "\" y1=\"" + number(Top - 16) +
                      "\" x2=\"" + number(x) + "\" y2=\"" + number(bottom) +
                      "\" stroke=\"#000\" stroke-dasharray=\"4 3\"/>\n";
    const std::string label = subject.kind == ChunkKind::Music ? "end: the game loops" : "end";
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(Top - 20) + "\" text-anchor=\"middle\">" + label + "</text>\n";
    if (subject.cut)
        svg += "<text x=\"" + number(x - 4) + "\" y=\"" + number(bottom - 6) +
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
    return svg + "</g>\n";
}

std::string titleOf(const PictureSubject& subject, const Timeline& timeline) {
    std::string title = subject.title + ": " + kindName(subject.kind) + ", " +
                        seconds(timeline.length, timeline.unitsPerSecond) + " s, " +
                        countOf(timeline.notes.size(), subject.kind == ChunkKind::PcSpeaker ? "tone" : "note",
                                subject.kind == ChunkKind::PcSpeaker ? "tones" : "notes");
    if (subject.kind == ChunkKind::Music && timeline.voiceZeroWrites > 0) title += ", voice 0 written";
    return title;
}

}  // namespace

std::string svgPicture(const PictureSubject& subject, const Timeline& timeline) {
    const Scale scale = scaleOf(timeline);
    const double height = Top + scale.plotHeight() + Bottom;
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
    svg += pitchAxis(scale, speaker) + timeAxis(scale, timeline) + noteBars(scale, timeline, speaker) +
           instrumentTicks(scale, timeline) + endMark(scale, subject);
    if (!speaker) svg += legend(timeline, height - 12);
    return svg + "</svg>\n";
}

}  // namespace brennock
