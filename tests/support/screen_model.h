// A small model of a terminal screen: enough of what a terminal does with the bytes a
// program writes to show the text a person would see. It knows line feeds, carriage
// returns, tabs, backspace, the bell, cursor positioning (CSI H) and erasing (CSI J,
// CSI K); every other escape sequence is consumed and ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ScreenModel {
public:
    ScreenModel(int rows, int columns);

    void feed(std::string_view bytes);

    // Each row's text with its trailing blanks removed.
    std::vector<std::string> rows() const;
    // The rows up to the last one that is not empty, each ended by a newline.
    std::string text() const;
    // Whether a row holds `text`, trailing blanks included.
    bool contains(std::string_view text) const;
    int bells() const { return bells_; }

private:
    enum class State { Text, Escape, Sequence };

    void put(char c);
    void lineFeed();
    void runSequence(char final);
    void erase(int fromRow, int fromColumn, int toRow, int toColumn);

    int rowCount_;
    int columnCount_;
    std::vector<std::string> cells_;
    int row_ = 0;
    int column_ = 0;
    int bells_ = 0;
    State state_ = State::Text;
    std::string parameters_;
};
