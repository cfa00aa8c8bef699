/*
 * Turns a stream of output bytes into a grid of character cells that can be read back as text.
 * feed runs a three-state parser: plain bytes go to put, while those after ESC and '[' gather in
 * parameters_ until a final byte hands control to runSequence. Both paths move the same cursor,
 * which counts from 0 where the sequences count from 1.
 */
#include "tests/support/screen_model.h"

#include <algorithm>

namespace {

constexpr int TAB_WIDTH = 8;

// The numeric parameters of a control sequence; a missing one is 0.
std::vector<int> numbers(const std::string& parameters) {
    // Starting with one 0 keeps the result from ever being empty, so runSequence can read
    // values[0] unchecked. "5;10" gives {5, 10}, ";7" gives {0, 7} and "?25" gives {25}.
    std::vector<int> values{0};
    for (const char c : parameters) {
        if (c == ';') {
            values.push_back(0);
        } else if (c >= '0' && c <= '9') {
            values.back() = values.back() * 10 + (c - '0');
        }
    }
    return values;
}

}  // namespace

ScreenModel::ScreenModel(int rows, int columns)
    : rowCount_(rows),
      columnCount_(columns),
      cells_(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), ' ')) {}

// The parser state is kept in members, so a sequence split between two calls is still read as one.
void ScreenModel::feed(std::string_view bytes) {
    for (const char c : bytes) {
        switch (state_) {
        case State::Text:
            put(c);
            break;
        case State::Escape:
            if (c == '[') {
                parameters_.clear();
                state_ = State::Sequence;
            } else {
                state_ = State::Text;  // a two-byte escape; none of them matters here
            }
            break;
        case State::Sequence:
            if (c >= 0x40 && c <= 0x7E) {
                runSequence(c);
                state_ = State::Text;
            } else {
                parameters_.push_back(c);
            }
            break;
        }
    }
}

void ScreenModel::put(char c) {
    switch (c) {
    case '\x1b':
        state_ = State::Escape;
        return;
    case '\r':
        column_ = 0;
        return;
    case '\n':
        lineFeed();
        return;
    case '\t':
        // On an 80-column screen column 10 goes to 16, and column 75 stops at 79 instead of 80.
        column_ = std::min(columnCount_ - 1, (column_ / TAB_WIDTH + 1) * TAB_WIDTH);
        return;
    case '\b':
        if (column_ > 0) --column_;
        return;
    case '\a':
        ++bells_;
        return;
    default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x20) return;  // other controls show nothing
    // After a full row column_ rests one past the last cell. The wrap waits for the next printable
    // byte, so a newline at that point moves down one row, not two.
    if (column_ == columnCount_) {
        column_ = 0;
        lineFeed();
    }
    cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
    ++column_;
}

void ScreenModel::lineFeed() {
    if (row_ + 1 < rowCount_) {
        ++row_;
        return;
    }
    // On the last row the screen scrolls instead: the top row goes, a blank one is added, and row_
    // stays.
    cells_.erase(cells_.begin());
    cells_.emplace_back(static_cast<std::size_t>(columnCount_), ' ');
}

void ScreenModel::runSequence(char final) {
    const std::vector<int> values = numbers(parameters_);
    switch (final) {
    case 'H':
    case 'f':
        // "5;10" lands on row 4, column 9; a missing parameter is 0, becomes -1 and is clamped to
        // 0.
        row_ = std::clamp(values[0] - 1, 0, rowCount_ - 1);
        column_ = std::clamp((values.size() > 1 ? values[1] : 0) - 1, 0, columnCount_ - 1);
        break;
    case 'J':
        if (values[0] == 2 || values[0] == 3) {
            erase(0, 0, rowCount_ - 1, columnCount_);
        } else if (values[0] == 1) {
            erase(0, 0, row_, column_ + 1);
        } else {
            erase(row_, column_, rowCount_ - 1, columnCount_);
        }
        break;
    case 'K':
        if (values[0] == 2) {
            erase(row_, 0, row_, columnCount_);
        } else if (values[0] == 1) {
            erase(row_, 0, row_, column_ + 1);
        } else {
            erase(row_, column_, row_, columnCount_);
        }
        break;
    default:
        break;  // colours, modes and the like leave the text alone
    }
}

// Blanks from (fromRow, fromColumn) up to, not including, (toRow, toColumn).
void ScreenModel::erase(int fromRow, int fromColumn, int toRow, int toColumn) {
    for (int r = fromRow; r <= toRow; ++r) {
        // Only the first and last rows are cut short: from (2, 5) to (4, 10) blanks row 2 from
        // column 5, the whole of row 3, and columns 0 to 9 of row 4.
        const int first = r == fromRow ? fromColumn : 0;
        const int last = r == toRow ? toColumn : columnCount_;
        for (int col = first; col < last; ++col) {
            cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)] = ' ';
        }
    }
}

std::vector<std::string> ScreenModel::rows() const {
    std::vector<std::string> out;
    out.reserve(cells_.size());
    for (const std::string& row : cells_) {
        const std::size_t end = row.find_last_not_of(' ');
        out.push_back(end == std::string::npos ? std::string() : row.substr(0, end + 1));
    }
    return out;
}

std::string ScreenModel::text() const {
    std::vector<std::string> lines = rows();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

bool ScreenModel::contains(std::string_view text) const {
    // Rows are searched one at a time, so text that wrapped onto a second row is not found.
    return std::any_of(cells_.begin(), cells_.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}
