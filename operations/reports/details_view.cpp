#include <iostream>
#include <string_view>

#include "account/account.h"
#include "console/console.h"
#include "console/control_characters.h"

void Account::showDetails() const {
    const std::string_view name(holderName, holderNameLength());
    std::cout << "\n\t\t\tAccount No. : " << accountNo << "\n\t\t\tAccount Holder Name : ";
    // Into a pipe or a file the name goes out as stored; a terminal would take its
    // control characters for commands.
    if (outputIsTerminal()) {
        char shown[NAME_FIELD_SIZE];
        std::cout.write(shown, copyShowable(shown, name) - shown);
    } else {
        std::cout << name;
    }
    std::cout << "\n\t\t\tType of Account : " << accountType
              << "\n\t\t\tBalance amount : " << balance;
}
