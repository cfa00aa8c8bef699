// The operations' screen texts, spelled out independently of the program, for tests that
// compare whole transcripts.
#pragma once

#include <cstdint>
#include <string>

namespace screen {

inline const std::string ACCOUNT_PROMPT = "\n\n\t\t\tEnter The account No. : ";
inline const std::string IN_USE =
    "\n\n\t\t\tThe register is in use by another copy of the program.";
inline const std::string NOT_SAVED_IN_USE =
    "\n\n\t\t\tAccount not saved: the register is in use by another copy of the program";
inline const std::string CREATED = "\n\n\t\t\tAccount Created..";
inline const std::string UPDATED = "\n\n\t\t\tRecord Updated";
inline const std::string DELETED = "\n\nRecord Deleted ..";
inline const std::string DEPOSIT =
    "\n\n\t\t\tTO DEPOSITSS AMOUNT\n\n\t\t\tEnter The amount to be deposited: ";
inline const std::string WITHDRAW =
    "\n\n\t\t\tTO WITHDRAW AMOUNT\n\n\t\t\tEnter The amount to be withdraw: ";
inline const std::string NOT_FOUND = "\n\n\t\t\tRecord Not Found ";
inline const std::string NO_SUCH_ACCOUNT = "\n\n\t\t\tAccount number does not exist";
// What a choice says when it cannot open the register.
inline const std::string OPEN_FAILURE = "File could not be open !! Press any Key...";
// A refused change, followed by the reason.
inline const std::string ACCOUNT_NOT_SAVED = "\n\n\t\t\tAccount not saved: ";
inline const std::string RECORD_NOT_SAVED = "\n\n\t\t\tRecord not saved: ";
inline const std::string RECORD_NOT_DELETED = "\n\nRecord not deleted: ";
// A close whose new register was renamed in but whose directory could not be synced,
// followed by the reason.
inline const std::string DELETED_NOT_CONFIRMED = "\n\nRecord Deleted, but not confirmed on disk: ";
// A change made whose journal line could not be written, followed by the reason.
inline const std::string NOT_JOURNALED = "\n\t\t\tThe change is not in the journal: ";
// An answer that is not a whole number, before the prompt comes again.
inline const std::string WHOLE_NUMBER = "\n\t\t\tPlease enter a whole number.";
inline const std::string EDIT_NAME_PROMPT = "\n\t\t\tModify Account Holder Name : ";
inline const std::string BALANCE_HEAD = "\n\t\t\tBALANCE DETAILS\n";
inline const std::string LIST_HEAD =
    "\n\n\t\tACCOUNT HOLDER LIST\n\n"
    "====================================================\n"
    "A/c no.      NAME           Type  Balance\n"
    "====================================================\n";

// The entry form's prompts; the name prompt is tallykeep's.
inline const std::string NUMBER_PROMPT = "\n\t\t\tEnter the Account No. : ";
inline const std::string NAME_PROMPT =
    "\n\n\t\t\tPlease Enter the Name of the Account holder Here : ";
inline const std::string ALT_NAME_PROMPT = "\n\n\t\t\tEnter the Name of the Account holder : ";
inline const std::string TYPE_PROMPT = "\n\t\t\tEnter Type of the Account (C/S) : ";
inline const std::string AMOUNT_PROMPT = "\n\t\t\tEnter The Initial amount : ";

// The entry form of tallykeep, and of tallykeep-alt, up to its last answer.
inline const std::string OPEN_FORM = NUMBER_PROMPT + NAME_PROMPT + TYPE_PROMPT + AMOUNT_PROMPT;
inline const std::string ALT_OPEN_FORM = NUMBER_PROMPT + ALT_NAME_PROMPT + TYPE_PROMPT +
                                         AMOUNT_PROMPT;

inline std::string details(std::int32_t no, const std::string& name, char type,
                           std::int32_t balance) {
    return "\n\t\t\tAccount No. : " + std::to_string(no) + "\n\t\t\tAccount Holder Name : " + name +
           "\n\t\t\tType of Account : " + type +
           "\n\t\t\tBalance amount : " + std::to_string(balance);
}

inline std::string listRow(std::int32_t no, const std::string& name, char type,
                           std::int32_t balance) {
    std::string amount = std::to_string(balance);
    if (amount.size() < 6) amount.insert(0, 6 - amount.size(), ' ');
    return std::to_string(no) + std::string(10, ' ') + name + std::string(10, ' ') + type + amount +
           "\n";
}

}  // namespace screen
