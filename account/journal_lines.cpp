#include "account/journal_lines.h"

#include "account/csv_text.h"

const char* changeKindName(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Open:
        return "open";
    case ChangeKind::Deposit:
        return "deposit";
    case ChangeKind::Withdraw:
        return "withdraw";
    case ChangeKind::Edit:
        return "edit";
    case ChangeKind::Close:
        return "close";
    case ChangeKind::Import:
        return "import";
    case ChangeKind::TransferOut:
        return "transfer-out";
    case ChangeKind::TransferIn:
        return "transfer-in";
    }
    return "";
}

void appendJournalLine(std::string& out, std::string_view start, const JournalChange& change) {
    out.append(start);
    out.append(changeKindName(change.kind));
    out.push_back(',');
    appendAccountFields(out, change.after);
    out.push_back(',');
    if (change.amount) appendNumberField(out, *change.amount);
    out.push_back(',');
    if (change.before != nullptr) {
        const Account& before = *change.before;
        appendTextField(out, std::string_view(before.holderName, before.holderNameLength()));
        out.push_back(',');
        appendTypeField(out, before.accountType);
        out.push_back(',');
        appendNumberField(out, before.balance);
    } else {
        out.append(",,");
    }
    if (change.otherAccount) {
        out.push_back(',');
        appendNumberField(out, *change.otherAccount);
    }
    out.append("\r\n");
}
