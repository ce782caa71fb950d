/*
 * Turns a campaign's Summary and Verdict into four reports: a plain text table, JSON, JUnit XML,
 * and an HTML page with inline SVG charts. Small helpers build the sentences that the text, XML
 * and HTML reports share, so their wording stays the same, while the JSON report writes the fields
 * themselves. The renderers keep no state between calls and return a new string. Parts of the
 * summary that are optional are tested first, and each report then drops them, writes null or
 * prints a short notice. Pass and fail are taken from the Verdict as given, and only the entry for
 * failed battles is put together here.
 */
#include <battle_test/campaign_report.hpp>
#include <xml_text/xml_text.hpp>
#include "campaign_text.hpp"
#include "whole_file.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace json = boost::json;

namespace battle_test::campaign {

namespace {

using detail::fixed;

// The colours of the sides, in campaign order (repeating after six).
constexpr std::array<const char*, 6> kColours = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};

// The modulo wraps the index before the lookup, so at() cannot throw: side 6 gets the colour of
// side 0, side 7 that of side 1.
const char* colourOf(std::size_t side) { return kColours.at(side % kColours.size()); }

// Takes a fraction, not a percentage: 0.375 is shown as 37.5%.
std::string percent(double fraction) { return fixed(100 * fraction, 1) + "%"; }

// A plus sign is put only before finite positive values. Negative numbers bring their own minus,
// and zero and infinity get no sign here.
std::string signedElo(double elo) { return (elo > 0 && !std::isinf(elo) ? "+" : "") + fixed(elo, 1); }

// The low and high ends are fractions when asPercent is set: 0.4 and 0.6 become [40.0%, 60.0%].
// Otherwise they are printed as they are, with three decimals.
std::string interval(const Interval& value, bool asPercent) {
    return "[" + (asPercent ? percent(value.low) : fixed(value.low, 3)) + ", " +
           (asPercent ? percent(value.high) : fixed(value.high, 3)) + "]";
}

// An empty label means that the failure belongs to no side, so a fixed phrase takes the place of
// the name and the reports never show a blank there.
std::string failureSide(const FailureRecord& failure) {
    return failure.label.empty() ? "(no bot: the battle failed)" : failure.label;
}

// A failure reason on one line.
std::string oneLine(const std::string& text) {
    // Each line break or tab becomes one space and runs are not merged, so a CR LF pair leaves two
    // spaces. Only trailing spaces are removed: "a\r\nb\n" becomes "a", two spaces, "b". The text
    // report and the JUnit body rely on this to keep one failure on one line.
    std::string line;
    for (const char c : text) line += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::string campaignLine(const Summary& summary) {
    const CampaignIdentity& identity = summary.identity;
    // Describes the plan taken from the identity, not the progress; countsLine tells how far the
    // campaign has come. The singular "round" is used for exactly one round per battle.
    return std::to_string(identity.sides.size()) + " sides (" + identity.pairing + "), " +
           std::to_string(identity.battles) + " battles of " + std::to_string(identity.roundsPerBattle) + " round" +
           (identity.roundsPerBattle == 1 ? "" : "s") + ", seed " + std::to_string(identity.seed);
}

std::string countsLine(const Summary& summary) {
    std::string line =
        std::to_string(summary.battles) + " battles counted (" + std::to_string(summary.failures.size()) + " failed)";
    // Planned minus counted battles. Cut-off battles are not counted, so they are part of this
    // number as well as being named on their own: 100 planned, 60 counted and 2 cut off reads "40
    // not played, 2 cut off".
    const std::int64_t left = summary.identity.battles - summary.battles;
    if (left > 0) line += ", " + std::to_string(left) + " not played";
    if (!summary.incomplete.empty()) line += ", " + std::to_string(summary.incomplete.size()) + " cut off";
    return line;
}

// Empty when every counted battle ran seeded.
std::string unseededLine(const Summary& summary) {
    // The empty string tells callers to leave the whole line out; pairsLine and
    // shareDifferenceLine use the same convention.
    if (summary.unseededBattles == 0) return {};
    return "unseeded: " + std::to_string(summary.unseededBattles) + " of " + std::to_string(summary.battles) +
           " battles ran on a server that takes no seed (start positions not reproducible)";
}

std::string sprtParametersText(const SprtParameters& parameters) {
    // Only the normalised scale is named; without that phrase the bounds are on the logistic
    // scale, which the JSON report spells out. "pairs" or "battles" is the unit the test counts.
    return std::string(parameters.model == SprtModel::Pentanomial ? "pairs" : "battles") +
           (parameters.bounds == EloModel::Normalized ? ", normalised Elo" : "") + ", elo0 " +
           detail::shortest(parameters.elo0) + ", elo1 " + detail::shortest(parameters.elo1) + ", alpha " +
           detail::shortest(parameters.alpha) + ", beta " + detail::shortest(parameters.beta);
}

std::string sprtLine(const SprtResult& result) {
    // Any verdict other than the two acceptances reads "continue", so a new enumerator would fall
    // into that case without notice.
    std::string verdict = result.verdict == SprtVerdict::AcceptH1   ? "H1 accepted"
                          : result.verdict == SprtVerdict::AcceptH0 ? "H0 accepted"
                                                                    : "continue";
    return "LLR " + fixed(result.llr, 2) + " (bounds " + fixed(result.lower, 2) + ", " + fixed(result.upper, 2) +
           "): " + verdict;
}

std::string headToHeadLine(const HeadToHead& match) {
    // The win, draw and loss counts are those of match.first, as is the sign of the Elo: a
    // positive value favours the side named first.
    return match.first + " vs " + match.second + ": " + std::to_string(match.count.wins) + " won, " +
           std::to_string(match.count.draws) + " drawn, " + std::to_string(match.count.losses) + " lost; Elo " +
           signedElo(match.elo.elo) + " [" + signedElo(match.elo.interval.low) + ", " +
           signedElo(match.elo.interval.high) + "]";
}

std::string pentanomialText(const Pentanomial& counts) {
    std::string text;
    // The separator depends on text being empty, so there is none before the first number: counts
    // 1, 4, 10, 5, 2 give "1 4 10 5 2". The order must match the point values listed in pairsLine.
    for (const std::int64_t n : counts.counts) text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

// The pair statistics of two sides; empty without them.
std::string pairsLine(const Summary& summary) {
    // Reads identity.sides[0] below without a check, so a summary that carries a pair estimate
    // must have at least one side.
    if (!summary.pairEstimate) return {};
    const PairEstimate& e = *summary.pairEstimate;
    const Pentanomial& counts = summary.pairs.pentanomial;
    std::string text = std::to_string(counts.pairs()) + " pairs (" + summary.identity.sides[0].label +
                       "'s points 0, 1/2, 1, 3/2, 2: " + pentanomialText(counts) + ")";
    // Unpaired battles are mentioned because they still count in the per-battle figures, so the
    // two sets of numbers need not cover the same battles.
    if (summary.pairs.unpairedBattles > 0) {
        text += ", " + std::to_string(summary.pairs.unpairedBattles) + " battles unpaired (not in the pair statistics)";
    }
    // With no complete pair there is nothing to estimate from, so the line ends after the counts
    // instead of showing Elo figures without data behind them.
    if (counts.pairs() > 0) {
        text += "; Elo " + signedElo(e.elo) + " [" + signedElo(e.eloInterval.low) + ", " +
                signedElo(e.eloInterval.high) + "], normalised Elo " + signedElo(e.normalizedElo) + " [" +
                signedElo(e.normalizedEloInterval.low) + ", " + signedElo(e.normalizedEloInterval.high) + "], LOS " +
                fixed(100 * e.los, 1) + "%";
    }
    return text;
}

// The score-share difference of the first two sides; empty when not compared.
std::string shareDifferenceLine(const Summary& summary) {
    // The presence of shareDifference stands for a comparison of two sides, and sides[0] and
    // sides[1] are indexed on that basis. The difference is first minus second, so a positive mean
    // favours the first side.
    if (!summary.shareDifference) return {};
    const DifferenceEstimate& d = *summary.shareDifference;
    return "score share " + summary.identity.sides[0].label + " - " + summary.identity.sides[1].label + ": " +
           fixed(d.mean, 4) + " [" + fixed(d.interval.low, 4) + ", " + fixed(d.interval.high, 4) + "] over " +
           std::to_string(d.groups) + " seeds";
}

// Puts the changed side first and its base second, then the verdict's name with the evidence in
// brackets. The text, JUnit and HTML reports share this wording.
std::string changeLine(const ChangeVerdict& change) {
    return change.changed + " against " + change.base + ": " + changeName(change.change) + " (" + change.evidence + ")";
}

std::string failuresGateDetail(const Verdict& verdict) {
    return std::to_string(verdict.failedBattles) + " failed battle" + (verdict.failedBattles == 1 ? "" : "s");
}

// A table of text cells, columns padded to their widest cell.
std::string columns(const std::vector<std::vector<std::string>>& rows, const std::string& indent) {
    // Two passes are needed, as a cell can be padded only once the widest cell of its column is
    // known. The widths grow to the longest row, so rows may differ in length.
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line = indent;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Padding is the column width less the cell's length plus a gap of two: "bot" in a
            // column of width 5 is followed by 4 spaces. The last cell of a row gets none, which
            // avoids trailing blanks. The subtraction cannot wrap below zero, since widths[i] is
            // at least the size of each cell in that column.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

// JSON has no literal for infinity or NaN, so such values become null and the output stays valid
// for any parser.
json::value number(double value) {
    if (!std::isfinite(value)) return nullptr;
    return value;
}

// Each end is converted on its own, so an interval open at the top is written as [12.5, null] and
// still has two elements.
json::array pair(const Interval& value) { return {number(value.low), number(value.high)}; }

// Text as XML character data or attribute value. The same text also goes
// into the HTML page, where U+007F is a control character: it is replaced.
std::string xml(std::string_view text, bool attribute) {
    // Attribute values need stricter escaping than character data, as a quote would end the
    // attribute; the flag selects which of the two rules applies.
    return xml_text::escaped(text, attribute ? xml_text::Place::Attribute : xml_text::Place::CharacterData,
                             xml_text::Delete::Replace);
}

// Uses the attribute form for element text as well, so one helper serves both places in the page
// and a caller cannot pick the weaker one for an attribute.
std::string html(std::string_view text) { return xml(text, true); }

std::string coordinate(double value) { return fixed(value, 1); }

// The kept battles, each linked to its replay page, and what they take on disk.
std::string replaysSection(const std::vector<ReplayLink>& replays) {
    // The total is summed as an integer and converted to double only for display: 3145728 bytes
    // are shown as 3.0 MiB.
    std::uintmax_t bytes = 0;
    for (const ReplayLink& r : replays) bytes += r.bytes;
    std::string out = "<h2>Replays</h2>\n<p id=\"replays-size\">" + std::to_string(replays.size()) + " battle" +
                      (replays.size() == 1 ? "" : "s") + " kept, " +
                      fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) +
                      " MiB of recordings and pages</p>\n<table id=\"replays\">\n<tr><th>battle</th><th>why</th>"
                      "<th>replay</th></tr>\n";
    for (const ReplayLink& r : replays) {
        // A replay without a page has an empty href; its row then names the recording instead of
        // carrying a link that leads nowhere.
        out += "<tr class=\"replay\" data-battle=\"" + std::to_string(r.battle) + "\"><td class=\"num\">" +
               std::to_string(r.battle) + "</td><td>" + html(oneLine(r.why)) + "</td><td>" +
               (r.href.empty() ? "no page (" + html(r.recording) + ")"
                               : "<a href=\"" + html(r.href) + "\">battle " + std::to_string(r.battle) + "</a>") +
               "</td></tr>\n";
    }
    return out + "</table>\n";
}

// Win-rate bars with their Wilson intervals, one row per side.
std::string winRateChart(const Summary& summary) {
    // The 760 units of width split into 170 for the side names, 520 for the bars and 70 for the
    // percentages on the right. The height grows by 34 per side, so three sides give 10 + 102 + 24
    // = 136.
    constexpr double kLeft = 170;
    constexpr double kWidth = 520;
    constexpr double kRow = 34;
    constexpr double kTop = 10;
    const double height = kTop + kRow * static_cast<double>(summary.sides.size()) + 24;
    std::string svg = "<svg id=\"win-rate-chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"760\" height=\"" +
                      coordinate(height) + "\" role=\"img\" aria-label=\"win rates with 95% intervals\">\n";
    // Five grid lines at 0, 25, 50, 75 and 100 percent, at x = 170, 300, 430, 560 and 690. They
    // are drawn before the bars because SVG paints later elements on top.
    for (int tick = 0; tick <= 4; ++tick) {
        const double x = kLeft + kWidth * tick / 4;
        const double bottom = height - 20;
        svg += "<line class=\"grid\" x1=\"" + coordinate(x) + "\" y1=\"" + coordinate(kTop) + "\" x2=\"" +
               coordinate(x) + "\" y2=\"" + coordinate(bottom) + "\"/>\n";
        svg += "<text class=\"tick\" x=\"" + coordinate(x) + "\" y=\"" + coordinate(bottom + 15) +
               "\" text-anchor=\"middle\">" + std::to_string(tick * 25) + "%</text>\n";
    }
    for (std::size_t i = 0; i < summary.sides.size(); ++i) {
        const SideStats& side = summary.sides[i];
        const double y = kTop + kRow * static_cast<double>(i);
        // The centre line of the bar: the bar starts at y + 6 and is 34 - 16 = 18 high, so its
        // middle is y + 15, which is kRow / 2 - 2. Changing the bar's offset or height means
        // changing this too, or the whiskers leave the centre.
        const double middle = y + kRow / 2 - 2;
        svg += "<text class=\"side-name\" x=\"" + coordinate(kLeft - 8) + "\" y=\"" + coordinate(middle + 5) +
               "\" text-anchor=\"end\">" + html(side.label) + "</text>\n";
        // The data attributes carry the rate and its interval with six decimals, since the drawn
        // coordinates are rounded to one and cannot be turned back into exact rates.
        svg += "<rect class=\"win-bar\" data-side=\"" + html(side.label) + "\" data-rate=\"" + fixed(side.winRate, 6) +
               "\" x=\"" + coordinate(kLeft) + "\" y=\"" + coordinate(y + 6) + "\" width=\"" +
               coordinate(kWidth * side.winRate) + "\" height=\"" + coordinate(kRow - 16) + "\" fill=\"" + colourOf(i) +
               "\"/>\n";
        // The same scale as the bars, so bar and whisker can be compared: a rate of 0.5 is 260
        // wide and ends at x = 430, and an interval of 0.4 to 0.6 runs from 378 to 482.
        const double low = kLeft + kWidth * side.winRateInterval.low;
        const double high = kLeft + kWidth * side.winRateInterval.high;
        // Three strokes make one whisker: the horizontal line from low to high and a cap 14 units
        // tall at each end.
        svg += "<g class=\"win-interval\" data-side=\"" + html(side.label) + "\" data-low=\"" +
               fixed(side.winRateInterval.low, 6) + "\" data-high=\"" + fixed(side.winRateInterval.high, 6) +
               "\"><line x1=\"" + coordinate(low) + "\" y1=\"" + coordinate(middle) + "\" x2=\"" + coordinate(high) +
               "\" y2=\"" + coordinate(middle) + "\"/><line x1=\"" + coordinate(low) + "\" y1=\"" +
               coordinate(middle - 7) + "\" x2=\"" + coordinate(low) + "\" y2=\"" + coordinate(middle + 7) +
               "\"/><line x1=\"" + coordinate(high) + "\" y1=\"" + coordinate(middle - 7) + "\" x2=\"" +
               coordinate(high) + "\" y2=\"" + coordinate(middle + 7) + "\"/></g>\n";
        svg += "<text class=\"value\" x=\"" + coordinate(kLeft + kWidth + 8) + "\" y=\"" + coordinate(middle + 5) +
               "\">" + percent(side.winRate) + "</text>\n";
    }
    return svg + "</svg>\n";
}

// Histograms of the sides' battle scores over common bins.
std::string scoreCharts(const Summary& summary) {
    // One range over all sides gives every chart the same bins, so the charts can be read against
    // each other. The flag lets the first score set both ends; starting from 0 alone would stretch
    // scores of 300 to 500 down to 0.
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    bool any = false;
    for (const auto& scores : summary.battleScores) {
        for (const std::int64_t score : scores) {
            lowest = any ? std::min(lowest, score) : score;
            highest = any ? std::max(highest, score) : score;
            any = true;
        }
    }
    if (!any) return "<p class=\"empty\">No battle has been counted yet.</p>\n";
    constexpr int kBins = 20;
    // At least 1, so that equal scores do not give a bin width of zero and a division by it below.
    // In that case all scores fall into the first bin.
    const double span = std::max<double>(1, static_cast<double>(highest - lowest));
    const double binWidth = span / kBins;
    std::string out;
    for (std::size_t side = 0; side < summary.battleScores.size(); ++side) {
        const auto& scores = summary.battleScores[side];
        std::array<std::int64_t, kBins> counts{};
        for (const std::int64_t score : scores) {
            // Bins are half open except the last, which also takes the highest score. With scores
            // from 100 to 500 a bin is 20 wide: 340 goes to bin 12, while 500 computes to 20 and
            // is held at 19. Without the limit, counts.at would throw for the highest score.
            const auto bin = static_cast<std::size_t>(
                std::min<double>(kBins - 1, std::floor(static_cast<double>(score - lowest) / binWidth)));
            ++counts.at(bin);
        }
        // The tallest bin fills the height of its own chart, so bar heights compare within a side
        // and not between sides. The minimum of 1 avoids 0 / 0 for a side without scores.
        const std::int64_t most = std::max<std::int64_t>(1, *std::max_element(counts.begin(), counts.end()));
        constexpr double kLeft = 170;
        constexpr double kWidth = 520;
        constexpr double kHeight = 70;
        // battleScores and sides are parallel lists matched by index; at() throws if there are
        // more score lists than sides.
        const SideStats& stats = summary.sides.at(side);
        out += "<svg class=\"score-chart\" data-side=\"" + html(stats.label) +
               "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"760\" height=\"96\" role=\"img\">\n";
        out += "<text class=\"side-name\" x=\"" + coordinate(kLeft - 8) + "\" y=\"45\" text-anchor=\"end\">" +
               html(stats.label) + "</text>\n";
        out += "<text class=\"tick\" x=\"" + coordinate(kLeft - 8) + "\" y=\"62\" text-anchor=\"end\">mean " +
               fixed(stats.meanScore, 1) + "</text>\n";
        out += "<line class=\"axis\" x1=\"" + coordinate(kLeft) + "\" y1=\"" + coordinate(kHeight + 4) + "\" x2=\"" +
               coordinate(kLeft + kWidth) + "\" y2=\"" + coordinate(kHeight + 4) + "\"/>\n";
        for (int bin = 0; bin < kBins; ++bin) {
            const std::int64_t count = counts.at(static_cast<std::size_t>(bin));
            // Bars hang from the axis at y = 74, as SVG's y grows downwards: a bin with 5 battles
            // where the fullest has 10 is 35 high and starts at y = 39.
            const double barHeight = kHeight * static_cast<double>(count) / static_cast<double>(most);
            const double from = static_cast<double>(lowest) + binWidth * bin;
            // Each bin has a slot of 520 / 20 = 26 units and its bar is 24 wide with one unit free
            // on either side, so bin 3 starts at 170 + 78 + 1 = 249. Empty bins are written too,
            // with height 0, so there are always 20 per chart.
            out += "<rect class=\"score-bin\" data-count=\"" + std::to_string(count) + "\" data-from=\"" +
                   fixed(from, 1) + "\" data-to=\"" + fixed(from + binWidth, 1) + "\" x=\"" +
                   coordinate(kLeft + kWidth * bin / kBins + 1) + "\" y=\"" + coordinate(kHeight + 4 - barHeight) +
                   "\" width=\"" + coordinate(kWidth / kBins - 2) + "\" height=\"" + coordinate(barHeight) +
                   "\" fill=\"" + colourOf(side) + "\"><title>" + std::to_string(count) + " battles, score " +
                   fixed(from, 0) + " to " + fixed(from + binWidth, 0) + "</title></rect>\n";
        }
        // The labels are the true lowest and highest score, not the bin edges, which differ when
        // all scores are equal and the span was raised to 1.
        out += "<text class=\"tick\" x=\"" + coordinate(kLeft) + "\" y=\"90\">" + std::to_string(lowest) +
               "</text><text class=\"tick\" x=\"" + coordinate(kLeft + kWidth) + "\" y=\"90\" text-anchor=\"end\">" +
               std::to_string(highest) + "</text>\n</svg>\n";
    }
    return out;
}

// The LLR after each counted battle, between the two bounds.
std::string llrChart(const Summary& summary) {
    // All three conditions are needed: sprt holds the bounds and is reached through headToHead,
    // which must be tested before it is dereferenced.
    if (!summary.sprtParameters || !summary.headToHead || !summary.headToHead->sprt) {
        return "<p class=\"empty\">No sequential test: it needs two sides and its parameters.</p>\n";
    }
    const SprtResult& result = *summary.headToHead->sprt;
    constexpr double kLeft = 60;
    constexpr double kWidth = 660;
    constexpr double kTop = 15;
    constexpr double kHeight = 220;
    // The vertical range starts from the two bounds and grows if the LLR went past them, so both
    // bounds and the whole curve are visible. The margin then adds 8 percent at each end: bounds
    // of -3 and 3 give a margin of 0.48 and a range of -3.48 to 3.48.
    double top = result.upper;
    double bottom = result.lower;
    for (const LlrPoint& point : summary.llr) {
        top = std::max(top, point.llr);
        bottom = std::min(bottom, point.llr);
    }
    const double margin = (top - bottom) * 0.08;
    top += margin;
    bottom -= margin;
    // At least 1, so that xOf does not divide by zero before the first battle has been counted.
    const auto count = static_cast<double>(std::max<std::size_t>(1, summary.llr.size()));
    // Index 0 is the state before any battle and index count lies on the right edge: with 200
    // points, battle 50 is at 60 + 660 * 50 / 200 = 225.
    const auto xOf = [&](double index) { return kLeft + kWidth * index / count; };
    // Measured down from the top because SVG's y grows downwards: the largest value lands at y =
    // 15 and the smallest at 235.
    const auto yOf = [&](double llr) { return kTop + kHeight * (top - llr) / (top - bottom); };
    std::string svg =
        "<svg id=\"llr-chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"760\" height=\"270\" role=\"img\" "
        "aria-label=\"log-likelihood ratio over battles\">\n";
    svg += "<rect class=\"plot\" x=\"" + coordinate(kLeft) + "\" y=\"" + coordinate(kTop) + "\" width=\"" +
           coordinate(kWidth) + "\" height=\"" + coordinate(kHeight) + "\"/>\n";
    const std::array<std::pair<const char*, double>, 3> lines = {
        {{"H1", result.upper}, {"0", 0.0}, {"H0", result.lower}}};
    for (const auto& [name, value] : lines) {
        // The string_view makes this compare characters; comparing the two const char pointers
        // directly would compare addresses.
        const bool bound = std::string_view(name) != "0";
        svg += std::string("<line class=\"") + (bound ? "llr-bound" : "grid") + "\" data-value=\"" + fixed(value, 6) +
               "\" x1=\"" + coordinate(kLeft) + "\" y1=\"" + coordinate(yOf(value)) + "\" x2=\"" +
               coordinate(kLeft + kWidth) + "\" y2=\"" + coordinate(yOf(value)) + "\"/>\n";
        svg += "<text class=\"tick\" x=\"" + coordinate(kLeft - 6) + "\" y=\"" + coordinate(yOf(value) + 4) +
               "\" text-anchor=\"end\">" + fixed(value, 2) + "</text>\n";
        if (bound) {
            // Moves the caption to the outer side of its bound, 5 units above the line for a
            // positive value and 13 below it otherwise, which keeps the band between the bounds
            // free for the curve.
            svg += "<text class=\"tick\" x=\"" + coordinate(kLeft + kWidth - 4) + "\" y=\"" +
                   coordinate(yOf(value) + (value > 0 ? -5 : 13)) + "\" text-anchor=\"end\">accept " + name +
                   "</text>\n";
        }
    }
    // The curve starts at LLR 0 before any battle, so the polyline has one vertex more than
    // data-points says, and is valid even with no points at all.
    std::string points = coordinate(xOf(0)) + "," + coordinate(yOf(0));
    for (std::size_t i = 0; i < summary.llr.size(); ++i) {
        // The shift by one places the first counted battle at index 1, after the starting vertex
        // at index 0.
        points += " " + coordinate(xOf(static_cast<double>(i) + 1)) + "," + coordinate(yOf(summary.llr[i].llr));
    }
    svg += "<polyline id=\"llr-line\" data-points=\"" + std::to_string(summary.llr.size()) + "\" points=\"" + points +
           "\"/>\n";
    svg += "<text class=\"tick\" x=\"" + coordinate(kLeft) + "\" y=\"" + coordinate(kTop + kHeight + 16) +
           "\">0</text><text class=\"tick\" x=\"" + coordinate(kLeft + kWidth) + "\" y=\"" +
           coordinate(kTop + kHeight + 16) + "\" text-anchor=\"end\">" + std::to_string(summary.llr.size()) +
           " battles</text>\n";
    return svg + "</svg>\n";
}

// Embedded in the page, so the report needs no separate stylesheet. The selectors must match the
// classes and ids written by the builders here. The whiskers, bounds and LLR line get their stroke
// only from these rules: without them SVG draws no stroke, and fills the polyline black.
constexpr const char* kStyle =
    R"(body{font-family:"DejaVu Sans",Arial,sans-serif;margin:24px;color:#222;max-width:800px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:26px 0 8px;border-bottom:1px solid #ccc}
p{margin:4px 0}.verdict{display:inline-block;padding:4px 12px;border-radius:4px;font-weight:bold;color:#fff}
.verdict.pass{background:#2e7d32}.verdict.fail{background:#c62828}.warn{color:#b26a00;font-weight:bold}
table{border-collapse:collapse;font-size:12px}td,th{padding:3px 7px;text-align:left;border-bottom:1px solid #e4e4e4;white-space:nowrap}
th{background:#f3f3f3}td.num{text-align:right;font-variant-numeric:tabular-nums}
svg text{font-size:12px;fill:#333}svg .side-name{font-size:13px;font-weight:bold}
svg .grid{stroke:#ddd;stroke-width:1}svg .axis{stroke:#999}svg .plot{fill:#fafafa;stroke:#ccc}
svg .win-interval line{stroke:#111;stroke-width:2}svg .llr-bound{stroke:#888;stroke-dasharray:6 4;stroke-width:1.5}
#llr-line{fill:none;stroke:#1f77b4;stroke-width:2}.gate-pass{color:#2e7d32;font-weight:bold}
.gate-fail{color:#c62828;font-weight:bold})";

}  // namespace

// Builds the console report from top to bottom: plan and progress, the table of sides, the
// comparisons that exist, the gates, the failed battles and last the verdict.
std::string renderTable(const Summary& summary, const Verdict& verdict) {
    std::string text = "Campaign: " + campaignLine(summary) + "\n" + countsLine(summary) + "\n";
    if (std::string line = unseededLine(summary); !line.empty()) text += line + "\n";
    if (!summary.incomplete.empty() || summary.tornLines > 0) {
        text += "cut off (not counted, played again on resume): " + std::to_string(summary.incomplete.size()) +
                " battles, " + std::to_string(summary.tornLines) + " torn lines\n";
    }
    // The header is an ordinary first row, so columns() takes its cells into account for the
    // widths. Each row pushed below must keep the same nine cells in the same order.
    std::vector<std::vector<std::string>> rows = {{"side", "bot", "battles", "firsts", "win rate [95%]", "mean score",
                                                   "score share [95%]", "survival [95%]", "failures"}};
    for (const SideStats& side : summary.sides) {
        const SideTally& tally = side.tally;
        // Shared firsts are listed apart from the firsts and only when there are some: 12 and 3
        // give "12 +3 shared".
        rows.push_back({side.label, side.bot, std::to_string(tally.battles),
                        std::to_string(tally.firsts) +
                            (tally.sharedFirsts > 0 ? " +" + std::to_string(tally.sharedFirsts) + " shared" : ""),
                        percent(side.winRate) + " " + interval(side.winRateInterval, true), fixed(side.meanScore, 1),
                        percent(side.scoreShare) + " " + interval(side.scoreShareInterval, true),
                        percent(side.survivalRate) + " " + interval(side.survivalRateInterval, true),
                        std::to_string(tally.failures)});
    }
    text += "\n" + columns(rows, "");
    if (summary.headToHead) {
        text += "\nHead to head: " + headToHeadLine(*summary.headToHead) + "\n";
        if (std::string line = pairsLine(summary); !line.empty()) text += "Pairs: " + line + "\n";
        // An SPRT result comes with its parameters: sprtParameters is dereferenced here without a
        // check, as it is in the other reports. Code that fills in one must fill in the other.
        if (summary.headToHead->sprt) {
            text += "SPRT (" + sprtParametersText(*summary.sprtParameters) +
                    "): " + sprtLine(*summary.headToHead->sprt) + "\n";
        }
    }
    if (std::string line = shareDifferenceLine(summary); !line.empty()) {
        // The blank line is added only if no head-to-head block stands above, because that block
        // already starts with one. The explicit std::string is needed, as two string literals
        // cannot be joined with +.
        text += (summary.headToHead ? "" : "\n") + std::string("Paired ") + line + "\n";
    }
    if (const auto change = changeVerdict(summary)) text += "Change: " + changeLine(*change) + "\n";
    std::vector<std::vector<std::string>> gates;
    for (const GateResult& gate : verdict.gates) {
        gates.push_back({gate.holds ? "PASS" : "FAIL", gate.gate.text, gate.detail});
    }
    // The ban on failed battles is not among verdict.gates, so it is added as a row of its own.
    // The JUnit and HTML reports do the same and share the detail text; a change to this rule has
    // to reach all three.
    if (!verdict.failuresAllowed) {
        gates.push_back(
            {verdict.failedBattles == 0 ? "PASS" : "FAIL", "no failed battles", failuresGateDetail(verdict)});
    }
    text += "\nGates:\n" + columns(gates, "  ");
    // Failures are listed even when they are allowed; the heading then says so, as no gate row
    // mentions them.
    if (!summary.failures.empty()) {
        text += "\nFailed battles" + std::string(verdict.failuresAllowed ? " (allowed)" : "") + ":\n";
        for (const FailedBattle& failed : summary.failures) {
            text += "  battle " + std::to_string(failed.battle) + " (seed " + std::to_string(failed.seed) +
                    "): " + failureSide(failed.failure) + ": " + oneLine(failed.failure.reason) + "\n";
        }
    }
    text += std::string("\nVerdict: ") + (verdict.passed ? "PASS" : "FAIL") + "\n";
    return text;
}

// Gives the values behind the sentences of the other reports, without rounding. The top-level keys
// are present in each result: a comparison that was not made is null, so a reader can tell it from
// a misspelt key. Inside headToHead, "sprt" and "pairs" are left out instead.
std::string renderJson(const Summary& summary, const Verdict& verdict) {
    const CampaignIdentity& identity = summary.identity;
    json::array sides;
    for (const Side& side : identity.sides) sides.push_back(json::object{{"label", side.label}, {"bot", side.bot}});
    json::object out;
    out["campaign"] = json::object{{"sides", std::move(sides)},
                                   {"pairing", identity.pairing},
                                   {"rounds", identity.roundsPerBattle},
                                   {"battles", identity.battles},
                                   {"seed", identity.seed}};
    json::array incomplete(summary.incomplete.begin(), summary.incomplete.end());
    // "notPlayed" is the plain difference and is written even when it is 0, unlike in countsLine.
    // "cutOff" lists the entries themselves, where the text report gives only their number.
    out["battles"] =
        json::object{{"counted", summary.battles},          {"failed", summary.failures.size()},
                     {"unseeded", summary.unseededBattles}, {"notPlayed", identity.battles - summary.battles},
                     {"cutOff", std::move(incomplete)},     {"tornLines", summary.tornLines}};
    // A quick flag beside the exact count in "battles": true as soon as one counted battle ran
    // without a seed.
    out["unseeded"] = summary.unseededBattles > 0;
    json::array stats;
    for (const SideStats& side : summary.sides) {
        const SideTally& tally = side.tally;
        stats.push_back(json::object{{"label", side.label},
                                     {"bot", side.bot},
                                     {"battles", tally.battles},
                                     {"firsts", tally.firsts},
                                     {"sharedFirsts", tally.sharedFirsts},
                                     {"winRate", side.winRate},
                                     {"winRateInterval", pair(side.winRateInterval)},
                                     {"meanScore", side.meanScore},
                                     {"scoreShare", side.scoreShare},
                                     {"scoreShareInterval", pair(side.scoreShareInterval)},
                                     {"rounds", tally.rounds},
                                     {"roundsSurvived", tally.roundsSurvived},
                                     {"survivalRate", side.survivalRate},
                                     {"survivalRateInterval", pair(side.survivalRateInterval)},
                                     {"failures", tally.failures}});
    }
    out["sides"] = std::move(stats);
    if (summary.headToHead) {
        const HeadToHead& match = *summary.headToHead;
        json::object head{{"first", match.first},
                          {"second", match.second},
                          {"wins", match.count.wins},
                          {"draws", match.count.draws},
                          {"losses", match.count.losses},
                          {"elo", number(match.elo.elo)},
                          {"eloInterval", pair(match.elo.interval)}};
        if (match.sprt) {
            const SprtParameters& parameters = *summary.sprtParameters;
            // The model and bounds are written as names, so a reader need not know the
            // enumerators' numeric values.
            head["sprt"] =
                json::object{{"elo0", parameters.elo0},
                             {"elo1", parameters.elo1},
                             {"alpha", parameters.alpha},
                             {"beta", parameters.beta},
                             {"llr", match.sprt->llr},
                             {"lower", match.sprt->lower},
                             {"upper", match.sprt->upper},
                             {"verdict", sprtVerdictName(match.sprt->verdict)},
                             {"model", parameters.model == SprtModel::Pentanomial ? "pentanomial" : "bernoulli"},
                             {"bounds", parameters.bounds == EloModel::Normalized ? "normalized" : "logistic"}};
        }
        if (summary.pairEstimate) {
            const PairEstimate& e = *summary.pairEstimate;
            json::array counts(summary.pairs.pentanomial.counts.begin(), summary.pairs.pentanomial.counts.end());
            head["pairs"] = json::object{{"pentanomial", std::move(counts)},
                                         {"elo", number(e.elo)},
                                         {"eloInterval", pair(e.eloInterval)},
                                         {"normalizedElo", number(e.normalizedElo)},
                                         {"normalizedEloInterval", pair(e.normalizedEloInterval)},
                                         {"los", e.los}};
        }
        out["headToHead"] = std::move(head);
    } else {
        out["headToHead"] = nullptr;
    }
    // Written outside "headToHead", so the pairing counts are there even when that object is null.
    out["pairedBattles"] = summary.pairs.pairedBattles;
    out["unpairedBattles"] = summary.pairs.unpairedBattles;
    if (summary.shareDifference) {
        const DifferenceEstimate& d = *summary.shareDifference;
        out["scoreShareDifference"] = json::object{{"first", identity.sides[0].label},
                                                   {"second", identity.sides[1].label},
                                                   {"seeds", d.groups},
                                                   {"mean", d.mean},
                                                   {"interval", pair(d.interval)}};
    } else {
        out["scoreShareDifference"] = nullptr;
    }
    if (const auto change = changeVerdict(summary)) {
        out["change"] = json::object{{"changed", change->changed},
                                     {"base", change->base},
                                     {"verdict", changeName(change->change)},
                                     {"evidence", change->evidence}};
    } else {
        out["change"] = nullptr;
    }
    json::array gates;
    for (const GateResult& gate : verdict.gates) {
        // The measured value may be missing as a finite number and is then null; "detail" still
        // carries the explanation as text.
        gates.push_back(json::object{{"gate", gate.gate.text},
                                     {"holds", gate.holds},
                                     {"measured", number(gate.measured)},
                                     {"detail", gate.detail}});
    }
    out["gates"] = std::move(gates);
    json::array failures;
    for (const FailedBattle& failed : summary.failures) {
        // The label and reason stay raw here: an empty label is not replaced by a phrase and line
        // breaks in the reason are kept, since the serializer escapes them.
        failures.push_back(json::object{{"battle", failed.battle},
                                        {"seed", failed.seed},
                                        {"label", failed.failure.label},
                                        {"reason", failed.failure.reason}});
    }
    out["failures"] = std::move(failures);
    out["failuresAllowed"] = verdict.failuresAllowed;
    out["passed"] = verdict.passed;
    return json::serialize(out);
}

// Maps each gate to one test case, so a CI server shows a missed gate as a failed test. The
// overall verdict is not written; it shows only through the failing cases. replayPages maps a
// battle number to its page and may lack entries.
std::string renderJunitXml(const Summary& summary, const Verdict& verdict, std::string_view suiteName, double seconds,
                           const std::map<int, std::string>& replayPages) {
    // Holds unescaped text. Escaping waits until the output is written, because the message goes
    // into an attribute and the body into element text, which follow different rules.
    struct Case {
        std::string name;
        bool holds;
        std::string message;
        std::string body;
    };
    std::vector<Case> cases;
    cases.reserve(verdict.gates.size() + 1);
    for (const GateResult& gate : verdict.gates) {
        cases.push_back({gate.gate.text, gate.holds, gate.detail, gate.detail});
    }
    if (!verdict.failuresAllowed) {
        std::string body;
        for (const FailedBattle& failed : summary.failures) {
            body += "battle " + std::to_string(failed.battle) + " (seed " + std::to_string(failed.seed) +
                    "): " + failureSide(failed.failure) + ": " + oneLine(failed.failure.reason);
            // Uses find rather than the index operator, which would insert missing battles and is
            // not available on a const map. A battle without a page just gets no replay note.
            if (const auto page = replayPages.find(failed.battle); page != replayPages.end()) {
                body += " (replay: " + oneLine(page->second) + ")";
            }
            body += "\n";
        }
        // Removes the line break after the last failure. The check matters, as pop_back on an
        // empty string is undefined.
        if (!body.empty()) body.pop_back();
        cases.push_back({"failed battles", verdict.failedBattles == 0, failuresGateDetail(verdict), body});
    }
    const auto failing = std::count_if(cases.begin(), cases.end(), [](const Case& c) { return !c.holds; });
    // Negative durations are written as 0.000. A NaN gives 0 as well, since std::max returns its
    // first argument when the comparison is false.
    const std::string time = fixed(std::max(0.0, seconds), 3);
    // Used for both testsuites and testsuite, which agree because there is a single suite. Three
    // gates with one missed, plus a passing "failed battles" case, give tests 4 and failures 1.
    const std::string counts = " tests=\"" + std::to_string(cases.size()) + "\" failures=\"" + std::to_string(failing) +
                               "\" errors=\"0\" skipped=\"0\" time=\"" + time + "\"";
    const std::string suite = xml(suiteName, true);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + suite + "\"" + counts +
                      ">\n  <testsuite name=\"" + suite + "\"" + counts + ">\n";
    // The statistics behind the gates, for a reader of the CI's test report.
    std::vector<std::pair<std::string, std::string>> properties;
    if (std::string line = pairsLine(summary); !line.empty()) properties.emplace_back("pairs", line);
    if (summary.headToHead && summary.headToHead->sprt) {
        properties.emplace_back(
            "sprt", sprtParametersText(*summary.sprtParameters) + ": " + sprtLine(*summary.headToHead->sprt));
    }
    if (std::string line = shareDifferenceLine(summary); !line.empty()) {
        properties.emplace_back("scoreShareDifference", line);
    }
    if (const auto change = changeVerdict(summary)) properties.emplace_back("change", changeLine(*change));
    if (!properties.empty()) {
        out += "    <properties>\n";
        for (const auto& [name, value] : properties) {
            // The names are literals from the lines above and need no escaping; the values contain
            // side labels and do.
            out += "      <property name=\"" + name + "\" value=\"" + xml(value, true) + "\"/>\n";
        }
        out += "    </properties>\n";
    }
    for (const Case& c : cases) {
        // A gate has no duration of its own, so each case says 0 and the measured time appears
        // only on the suite.
        out += "    <testcase classname=\"" + suite + "\" name=\"" + xml(c.name, true) + "\" time=\"0.000\"";
        if (c.holds) {
            out += "/>\n";
        } else {
            // A case that holds is closed at once and its body dropped; only a failing one gets
            // the message and the longer body.
            out += ">\n      <failure message=\"" + xml(c.message, true) + "\">" + xml(c.body, false) +
                   "</failure>\n    </testcase>\n";
        }
    }
    return out + "  </testsuite>\n</testsuites>\n";
}

// Builds one page with its styles and charts inside it. Labels, reasons and other text from the
// summary pass through html(), while numbers formatted here are inserted directly. The ids and
// data attributes give scripts fixed points to read values from.
std::string renderHtml(const Summary& summary, const Verdict& verdict, const std::vector<ReplayLink>& replays) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Campaign: " +
                       html(campaignLine(summary)) + "</title>\n<style>\n" + kStyle + "\n</style>\n</head>\n<body>\n";
    page += "<h1>Battle campaign <span id=\"verdict\" class=\"verdict " +
            std::string(verdict.passed ? "pass" : "fail") + "\">" + (verdict.passed ? "PASS" : "FAIL") +
            "</span></h1>\n";
    page += "<p id=\"campaign\">" + html(campaignLine(summary)) + "</p>\n<p id=\"counts\">" +
            html(countsLine(summary)) + "</p>\n";
    if (std::string line = unseededLine(summary); !line.empty()) {
        page += "<p id=\"unseeded\" class=\"warn\">" + html(line) + "</p>\n";
    }

    page +=
        "<h2>Sides</h2>\n<table id=\"sides\">\n<tr><th>side</th><th>bot</th><th>battles</th><th>firsts</th>"
        "<th>win rate [95%]</th><th>mean score</th><th>score share [95%]</th><th>survival [95%]</th>"
        "<th>failures</th></tr>\n";
    for (const SideStats& side : summary.sides) {
        page += "<tr><td>" + html(side.label) + "</td><td>" + html(side.bot) + "</td><td class=\"num\">" +
                std::to_string(side.tally.battles) + "</td><td class=\"num\">" + std::to_string(side.tally.firsts) +
                "</td><td class=\"num\">" + percent(side.winRate) + " " + interval(side.winRateInterval, true) +
                "</td><td class=\"num\">" + fixed(side.meanScore, 1) + "</td><td class=\"num\">" +
                percent(side.scoreShare) + " " + interval(side.scoreShareInterval, true) + "</td><td class=\"num\">" +
                percent(side.survivalRate) + " " + interval(side.survivalRateInterval, true) +
                "</td><td class=\"num\">" + std::to_string(side.tally.failures) + "</td></tr>\n";
    }
    page += "</table>\n";
    if (summary.headToHead) page += "<p id=\"head-to-head\">" + html(headToHeadLine(*summary.headToHead)) + "</p>\n";
    if (std::string line = pairsLine(summary); !line.empty()) page += "<p id=\"pairs\">" + html(line) + "</p>\n";
    if (std::string line = shareDifferenceLine(summary); !line.empty()) {
        page += "<p id=\"score-share-difference\">" + html(line) + "</p>\n";
    }
    if (const auto change = changeVerdict(summary)) {
        page += "<p id=\"change\">" + html(changeLine(*change)) + "</p>\n";
    }

    page += "<h2>Win rate (bars) with its 95% interval (whiskers)</h2>\n" + winRateChart(summary);
    page += "<h2>Battle scores</h2>\n" + scoreCharts(summary);
    page += "<h2>Sequential test: LLR over battles</h2>\n";
    // Only the sentence depends on the test result. llrChart is called in either case and prints
    // its own notice when there is no test, so the heading never stands alone.
    if (summary.headToHead && summary.headToHead->sprt) {
        page += "<p id=\"sprt\">" + html(sprtParametersText(*summary.sprtParameters)) + ": " +
                html(sprtLine(*summary.headToHead->sprt)) + "</p>\n";
    }
    page += llrChart(summary);

    page += "<h2>Gates</h2>\n<table id=\"gates\">\n";
    // Appends to page through the reference capture. Each branch ends the class attribute and
    // starts the cell's text in one literal, so holds gives class gate-pass with the text PASS,
    // and the class always matches the word.
    auto gateRow = [&](bool holds, const std::string& text, const std::string& detail) {
        page += std::string("<tr class=\"gate ") + (holds ? "pass" : "fail") + "\"><td class=\"gate-" +
                (holds ? "pass\">PASS" : "fail\">FAIL") + "</td><td>" + html(text) + "</td><td>" + html(detail) +
                "</td></tr>\n";
    };
    for (const GateResult& gate : verdict.gates) gateRow(gate.holds, gate.gate.text, gate.detail);
    if (!verdict.failuresAllowed) gateRow(verdict.failedBattles == 0, "no failed battles", failuresGateDetail(verdict));
    page += "</table>\n";

    page += "<h2>Failed battles" + std::string(verdict.failuresAllowed ? " (allowed)" : "") + "</h2>\n";
    if (summary.failures.empty()) {
        page += "<p id=\"no-failures\">No battle failed.</p>\n";
    } else {
        page += "<table id=\"failures\">\n<tr><th>battle</th><th>seed</th><th>side</th><th>reason</th></tr>\n";
        for (const FailedBattle& failed : summary.failures) {
            page += "<tr class=\"failed-battle\" data-battle=\"" + std::to_string(failed.battle) +
                    "\"><td class=\"num\">" + std::to_string(failed.battle) + "</td><td class=\"num\">" +
                    std::to_string(failed.seed) + "</td><td>" + html(failureSide(failed.failure)) + "</td><td>" +
                    html(oneLine(failed.failure.reason)) + "</td></tr>\n";
        }
        page += "</table>\n";
    }
    // Without kept battles the section is omitted, heading included, unlike the failures section
    // above, which says that there were none.
    if (!replays.empty()) page += replaysSection(replays);
    return page + "</body>\n</html>\n";
}

// The renderers return strings and touch no file; this is the one place here that writes, and it
// takes the finished content of any of the formats.
void writeReportFile(const std::string& path, std::string_view content) {
    battle_test::detail::replaceWholeFile(path, content);
}

}  // namespace battle_test::campaign
