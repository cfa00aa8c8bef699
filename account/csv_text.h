// The program's CSV dialect, shared by the export and the journal: RFC 4180 with CRLF
// line ends, and a field that starts like a formula guarded so a spreadsheet shows the
// text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account/account.h"

// The first line of the register as CSV: the export writes it, an import asks for it.
inline constexpr const char* CSV_HEADER = "number,name,type,balance";

// A text field: a field that starts like a formula (one of =, +, -, @, TAB or CR after
// any number of apostrophes) gets one more apostrophe in front, so that a spreadsheet
// shows the text instead of running it, and a reader gets the stored text back by taking
// one apostrophe off such a field; then a field holding a comma, a quote or a line break
// is quoted, with its quotes doubled.
void appendTextField(std::string& out, std::string_view text);

// The text a field read back was written from: the defusing apostrophe goes again.
std::string_view undoFormulaGuard(std::string_view field);

void appendNumberField(std::string& out, std::int32_t value);

// A type byte of zero is no type at all, an empty field rather than a NUL in the cell.
void appendTypeField(std::string& out, char type);

// The record's four fields, number,name,type,balance, with the name's stored bytes up to
// its terminator.
void appendAccountFields(std::string& out, const Account& ac);

// Where the record that starts at `from` ends: one past the line feed of its CRLF, found
// outside quotes. npos when `text` ends first.
std::size_t csvRecordEnd(std::string_view text, std::size_t from);

// Splits one whole record, CRLF included, into its fields, quotes undone (the defusing
// apostrophe stays: it is part of the text as written). False when the record does not
// keep to the dialect: a quote inside an unquoted field, text after a closing quote, or
// a line end other than CRLF. `quoted`, when given, tells for each field whether it was
// in quotes.
bool splitCsvRecord(std::string_view record, std::vector<std::string>& fields,
                    std::vector<bool>* quoted = nullptr);
