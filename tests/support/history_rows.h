// The journal's header and the rows --history writes into a pipe, spelled out apart from
// the program for the tests of the statement.
#pragma once

#include <cstddef>
#include <string>

// The header of a journal made before the memo and the date, twelve fields: the tests
// lay old journals with it, and the program keeps their form.
inline const std::string JOURNAL_HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance\r\n";
// The header of a journal the program makes: fifteen fields, every line has all of them.
inline const std::string NEW_JOURNAL_HEADER =
    "time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
    "old_balance,other_account,memo,date\r\n";

// The journal lines `lines` (each ending in CRLF) as a journal of the new header has them:
// every line padded with empty fields to the fifteen, counting commas outside quotes.
inline std::string inNewForm(const std::string& lines) {
    std::string out;
    std::size_t fields = 1;
    bool quoted = false;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const char c = lines[at];
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) ++fields;
        if (c == '\r' && !quoted && at + 1 < lines.size() && lines[at + 1] == '\n') {
            out.append(fields < 15 ? 15 - fields : 0, ',');
            fields = 1;
        }
        out.push_back(c);
    }
    return out;
}

inline std::string historyLeft(const std::string& text, std::size_t width) {
    return text + std::string(text.size() < width ? width - text.size() : 0, ' ') + "  ";
}

inline std::string historyRight(const std::string& text, std::size_t width) {
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// One row: time 19, user 12, operation 9, number 11 (right), name 49, amount and balance
// 11 (right), then what an edit changed.
inline std::string historyRow(const std::string& time, const std::string& user,
                              const std::string& operation, const std::string& number,
                              const std::string& name, const std::string& amount,
                              const std::string& balance, const std::string& change = "") {
    std::string text = historyLeft(time, 19) + historyLeft(user, 12) + historyLeft(operation, 9);
    text += historyRight(number, 11) + "  " + historyLeft(name, 49) + historyRight(amount, 11);
    text += "  " + historyRight(balance, 11);
    if (!change.empty()) text += "  " + change;
    return text + "\n";
}

inline const std::string HISTORY_HEADING = historyRow("Time", "User", "Operation", "A/c no.",
                                                      "Name", "Amount", "Balance", "Change");
