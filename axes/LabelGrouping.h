// Grouping dark blobs of the picture into words, and words into the row of X labels and the column of Y
// labels. Boxes are in picture pixels, right and bottom exclusive.
#pragma once

#include <vector>

struct Blob {
    int left = 0, top = 0, right = 0, bottom = 0;  // right, bottom exclusive
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    double centreX() const { return 0.5 * (left + right); }
    double centreY() const { return 0.5 * (top + bottom); }
};

// A word: blobs side by side, read as one label. `main` spans the blobs on the line; `raised` those set
// above it (a superscript exponent), empty when there are none.
struct Word {
    Blob box, main, raised;
    bool hasRaised = false;
    std::vector<int> blobs;  // indices into the blobs given
};

// Joins blobs into words: a blob joins its neighbour on the left when the gap is below about half the
// taller one's height and they share rows, or when it is smaller and sits higher (an exponent). A flat
// blob (a minus sign, a short tick mark) only starts a word, so a Y tick mark right of its label stays out
// of the label.
std::vector<Word> GroupIntoWords(const std::vector<Blob>& blobs);

// Rows of at least three words of like height whose centres are on one level and which do not overlap
// (X tick labels), sorted left to right; columns of at least three words whose right edges line up, one
// above the other (Y tick labels, set flush right), sorted top to bottom. Indices into `words`.
std::vector<std::vector<int>> FindLabelRows(const std::vector<Word>& words);
std::vector<std::vector<int>> FindLabelColumns(const std::vector<Word>& words);
