/*
 * Writes the register as CSV by giving reportEveryRecord the header line and a row formatter.
 */
#include <iostream>
#include <string>

#include "account/account.h"
#include "account/csv_text.h"
#include "account/record_format.h"
#include "account/store.h"
#include "operations/reports/register_reports.h"
#include "operations/reports/report_output.h"

namespace {

void appendRow(std::string& out, const Account& ac) {
    appendAccountFields(out, ac);
    out.append("\r\n");
}

}  // namespace

ExitStatus exportRegisterCsv() {
    // The header is already in the buffer, so a register without records still prints it.
    return reportEveryRecord(std::string(CSV_HEADER) + "\r\n", appendRow);
}
