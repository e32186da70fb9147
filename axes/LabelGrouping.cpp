#include "axes/LabelGrouping.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

Blob Unite(const Blob& a, const Blob& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

int Overlap(int a0, int a1, int b0, int b1) {
    return std::min(a1, b1) - std::max(a0, b0);
}

bool Flat(const Blob& b) {
    return b.height() * 3 <= b.width() && b.height() <= 3;
}

// Flat beside text of the given height: a dash or a short horizontal tick mark.
bool FlatBeside(const Blob& b, int textHeight) {
    return b.height() <= std::max(3.0, 0.4 * textHeight) && b.width() * 2 >= b.height() * 3 &&
           b.width() >= std::max(3.0, 0.3 * textHeight);
}

// A blob that reads as part of the word's main line.
bool OnLine(const Word& w, const Blob& b) {
    const Blob& m = w.main;
    if (Flat(b)) return b.centreY() > m.top && b.centreY() < m.bottom;
    return Overlap(m.top, m.bottom, b.top, b.bottom) >= std::min(m.height(), b.height()) * 0.6;
}

// A smaller blob whose bottom is well above the main line's bottom and which reaches into its upper half:
// a superscript.
bool Raised(const Word& w, const Blob& b) {
    const Blob& m = w.main;
    return b.height() < m.height() * 0.85 && b.bottom <= m.bottom - m.height() * 0.3 &&
           b.bottom > m.top - 2 && b.centreY() < m.top + m.height() * 0.3;
}

}  // namespace

std::vector<Word> GroupIntoWords(const std::vector<Blob>& blobs) {
    std::vector<int> order(blobs.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return blobs[a].left != blobs[b].left ? blobs[a].left < blobs[b].left : blobs[a].top < blobs[b].top;
    });
    std::vector<Word> words;
    std::vector<bool> taken(blobs.size(), false);
    for (int start : order) {
        if (taken[start]) continue;
        taken[start] = true;
        Word w;
        w.box = w.main = blobs[start];
        w.blobs = {start};
        // Grow to the right, one nearest blob at a time.
        for (bool grown = true; grown;) {
            grown = false;
            const Blob& last = w.hasRaised && w.raised.right > w.main.right ? w.raised : w.main;
            const int height = std::max(w.main.height(), 4);
            int best = -1, bestGap = 1 << 30;
            for (int i : order) {
                if (taken[i]) continue;
                const Blob& b = blobs[i];
                const int gap = b.left - last.right;
                if (gap < -1 || gap > std::max(2, int(std::lround(height * 0.45)))) continue;
                // A flat blob after digits is a tick mark or a dash, unless raised (an exponent's minus).
                if (FlatBeside(b, w.main.height()) && !Flat(w.main) && !Raised(w, b)) continue;
                if (Flat(w.main) && w.blobs.size() == 1) {
                    // A word begun by a minus sign: the next blob must be a taller one on its level.
                    if (!(b.height() > w.main.height() * 2 && w.main.centreY() > b.top &&
                          w.main.centreY() < b.bottom))
                        continue;
                } else if (!Raised(w, b) && !OnLine(w, b)) {
                    continue;
                }
                if (gap < bestGap) bestGap = gap, best = i;
            }
            if (best < 0) break;
            const Blob& b = blobs[best];
            taken[best] = true;
            w.blobs.push_back(best);
            w.box = Unite(w.box, b);
            if (Flat(w.main) && w.blobs.size() == 2) {
                w.main = Unite(w.main, b);
            } else if (Raised(w, b)) {
                w.raised = w.hasRaised ? Unite(w.raised, b) : b;
                w.hasRaised = true;
            } else {
                w.main = Unite(w.main, b);
            }
            grown = true;
        }
        words.push_back(w);
    }
    return words;
}

std::vector<std::vector<int>> FindLabelRows(const std::vector<Word>& words) {
    std::vector<std::vector<int>> rows;
    std::vector<int> order(words.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return words[a].main.centreY() < words[b].main.centreY(); });
    std::vector<bool> used(words.size(), false);
    for (int seed : order) {
        if (used[seed]) continue;
        const Blob& s = words[seed].main;
        std::vector<int> row;
        for (int i : order) {
            if (used[i]) continue;
            const Blob& m = words[i].main;
            if (std::abs(m.centreY() - s.centreY()) > std::max(1.0, 0.2 * s.height())) continue;
            if (std::abs(m.height() - s.height()) > std::max(2.0, 0.25 * s.height())) continue;
            row.push_back(i);
        }
        if (row.size() < 3) continue;
        std::sort(row.begin(), row.end(),
                  [&](int a, int b) { return words[a].box.left < words[b].box.left; });
        // Labels stand apart: no two overlap, and a gap of at least one character.
        bool apart = true;
        for (std::size_t k = 1; k < row.size(); ++k)
            apart =
                apart && words[row[k]].box.left - words[row[k - 1]].box.right >= std::max(2, s.height() / 2);
        if (!apart) continue;
        for (int i : row) used[i] = true;
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::vector<int>> FindLabelColumns(const std::vector<Word>& words) {
    std::vector<std::vector<int>> columns;
    std::vector<int> order(words.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return words[a].box.right < words[b].box.right; });
    std::vector<bool> used(words.size(), false);
    for (int seed : order) {
        if (used[seed]) continue;
        const Blob& s = words[seed].box;
        std::vector<int> column;
        for (int i : order) {
            if (used[i]) continue;
            const Blob& b = words[i].box;
            if (std::abs(b.right - s.right) > 1) continue;
            if (std::abs(words[i].main.height() - words[seed].main.height()) >
                std::max(2.0, 0.25 * s.height()))
                continue;
            column.push_back(i);
        }
        if (column.size() < 3) continue;
        std::sort(column.begin(), column.end(),
                  [&](int a, int b) { return words[a].box.top < words[b].box.top; });
        bool apart = true;
        for (std::size_t k = 1; k < column.size(); ++k)
            apart = apart && words[column[k]].box.top >= words[column[k - 1]].box.bottom;
        if (!apart) continue;
        for (int i : column) used[i] = true;
        columns.push_back(column);
    }
    return columns;
}
