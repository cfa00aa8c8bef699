# The deliberate breakages tests/mutation/run.sh applies, one at a time. Each is
#   breakage NAME FILE PERL-SUBSTITUTION...
# where each substitution runs over the whole file at once (perl -0), so a pattern may span
# lines, and the substitutions run in order. They match code, not line numbers. Every
# substitution must change the file: `run.sh --check-only` (the test
# mutation_breakages_apply) fails on one that no longer does, and it must then be brought
# up to date with the code it breaks.
# shellcheck shell=bash disable=SC2016  # the single quotes keep perl's $1 for perl

# ---- syncs dropped ----
breakage "the store is not synced after an append" account/store_write.cpp \
  's/(writeAllAt\(store\.fd\(\), record\.data\(\), record\.size\(\), end\);\s*)if \(status\.ok\(\)\) status = syncFile\(store\.fd\(\)\);/$1/'
breakage "the store is not synced after an update" account/store_write.cpp \
  's/(writeAllAt\(fd, updated\.data\(\), updated\.size\(\), offset\);\s*)if \(status\.ok\(\)\) status = syncFile\(fd\);/$1/'
breakage "the first store is not synced before it is named" account/store_create.cpp \
  's/StoreStatus status = syncRecords\(\);/StoreStatus status = writer_.flush();/'
breakage "the scratch file is not synced before its rename" account/scratch_file.cpp \
  's/const StoreStatus status = syncRecords\(\);/const StoreStatus status = writer_.flush();/'
breakage "the directory is not synced after a close's rename" operations/changes/close_account.cpp \
  's/status = syncDirectory\(closing\.directory\);/status = StoreStatus{};/'
breakage "the directory is not synced after the first store is named" account/store_create.cpp \
  's/const StoreStatus status = syncDirectory\(storeNameDirectory\(\)\);/const StoreStatus status{};/'
breakage "the directory is not synced after an append or an update" account/store_write.cpp \
  's/if \(status\.ok\(\)\) status = syncStoreDirectory\(\);//g'

# ---- success messages before their change ----
breakage "\"Account Created..\" before the record is written" operations/changes/open_account.cpp \
  's/(\n(\s*)const StoreStatus status = appendRecord\()/\n$2std::cout << "\\n\\n\\t\\t\\tAccount Created.." << std::flush;$1/' \
  's/\n\s*std::cout << "\\n\\n\\t\\t\\tAccount Created..";\n/\n/'
breakage "\"Record Updated\" before the record is written" operations/changes/update_in_place.cpp \
  's/(\n(\s*)const StoreStatus status = rewriteJournaled\()/\n$2std::cout << "\\n\\n\\t\\t\\tRecord Updated" << std::flush;$1/' \
  's/\n\s*std::cout << "\\n\\n\\t\\t\\tRecord Updated";\n/\n/'
breakage "\"Record Deleted ..\" before the new store is renamed in" operations/changes/close_account.cpp \
  's/(\n(\s*)status = replaceWithout\()/\n$2std::cout << "\\n\\nRecord Deleted .." << std::flush;$1/' \
  's/\n\s*std::cout << "\\n\\nRecord Deleted \.\.";\n/\n/'

# ---- locks ----
breakage "appends, updates and closes take the store shared" account/store_open.cpp \
  's/openLocked\(O_RDWR, LOCK_EX, patience\)/openLocked(O_RDWR, LOCK_SH, patience)/'
breakage "appends take the store shared" account/store_open.cpp \
  's/return openLocked\(O_RDWR, LOCK_EX, patience\);/return openLocked(O_RDWR, patience == SHORT_WAIT ? LOCK_EX : LOCK_SH, patience);/'
breakage "a close lets go of the old store before its rename" operations/changes/close_account.cpp \
  's/^/#include <sys\/file.h>\n/' \
  's/if \(status\.ok\(\)\) status = scratch\.commit\(\);/if (status.ok()) (void)::flock(storeFd, LOCK_UN);\n    if (status.ok()) status = scratch.commit();/'
breakage "a close lets go of the new store before its directory sync" account/scratch_file.cpp \
  's/(\n(\s*)tookStoreName\(\);\n(\s*)return \{\};\n\})/\n$2tookStoreName();\n$2file_.close();\n$2return {};\n}/'
breakage "no re-check that the name still names the locked file" account/store_open.cpp \
  's/named = sameFile\(locked, current\);/named = true;/'
breakage "deposits, withdrawals and edits are relocked shared" account/store_open.cpp \
  's/StoreStatus status = lockUntil\(file\.fd\(\), LOCK_EX, deadline\);/StoreStatus status = lockUntil(file.fd(), LOCK_SH, deadline);/'

# ---- failed calls taken for success ----
breakage "a failed write is taken for success" account/store_file.cpp \
  's/(if \(errno == EINTR\) continue;\s*)return lastError\(\);/$1return {};/'
breakage "a short write is taken for the whole" account/store_file.cpp \
  's/size -= static_cast<std::size_t>\(n\);/size = 0;/'
breakage "a failed fsync is taken for success" account/store_file.cpp \
  's/StoreStatus syncFile\(int fd\) \{ return ::fsync\(fd\) == 0 \? StoreStatus\{\} : lastError\(\); \}/StoreStatus syncFile(int fd) {\n    (void)::fsync(fd);\n    return {};\n}/'
breakage "a failed rename of the new store is taken for success" account/scratch_file.cpp \
  's/if \(std::rename\(name_\.c_str\(\), target_\.c_str\(\)\) != 0\) return lastError\(\);/(void)std::rename(name_.c_str(), target_.c_str());/'
breakage "a failed link of the first store is taken for success" account/store_create.cpp \
  's/if \(errno != ENOENT\) return nameNotTaken\(errno, nameTaken\);/if (errno != ENOENT) return {};/'
breakage "a failed write of a whole block to the scratch file is ignored" account/block_writer.cpp \
  's/(const StoreStatus status = writeAllAt\(fd_, data, size, written_\);\s*if \(status\.ok\(\)\) written_ \+= static_cast<off_t>\(size\);\s*)return status;/$1return {};/'

# ---- undo ----
breakage "the undo is skipped after a failed update" account/store_write.cpp \
  's/if \(writeAllAt\(fd, original\.data\(\), original\.size\(\), offset\)\.ok\(\)\) \{\s*\(void\)syncFile\(fd\);\s*\}/(void)original;/'
breakage "the undo after a failed update is not synced" account/store_write.cpp \
  's/(if \(writeAllAt\(fd, original\.data\(\), original\.size\(\), offset\)\.ok\(\)\) \{\s*)\(void\)syncFile\(fd\);/$1/'
breakage "the cut-off is skipped after a failed append" account/store_write.cpp \
  's/if \(::ftruncate\(store\.fd\(\), end\) == 0\) \(void\)syncFile\(store\.fd\(\)\);//'
breakage "the cut-off after a failed append is not synced" account/store_write.cpp \
  's/if \(::ftruncate\(store\.fd\(\), end\) == 0\) \(void\)syncFile\(store\.fd\(\)\);/(void)::ftruncate(store.fd(), end);/'
breakage "a failed directory sync of a new store leaves its name" account/store_create.cpp \
  's/if \(!status\.ok\(\)\) \(void\)::unlink\(storeFile\(\)\);//'

# ---- creation ----
breakage "the creation without unnamed files names the store before writing it" account/store_create.cpp \
  's/(StoreStatus status = )(syncRecords\(\);\s*if \(status\.ok\(\))\)( status = renameIntoPlace\(nameTaken\);)/const bool early = !name_.empty();\n    $1early ? renamePrivateFile(nameTaken) : StoreStatus{};\n    if (status.ok()) status = $2 \&\& !early)$3/'

# ---- the journal ----
breakage "an open's journal line is appended before the store is synced" account/store_write.cpp \
  's/(status = writeAllAt\(store\.fd\(\), record\.data\(\), record\.size\(\), end\);\n(\s*))/$1if (status.ok()) journaled = journal.append();\n$2/' \
  's/\n\s*journaled = journal\.append\(\);\n(\s*\/\/ The record is on disk)/\n$1/'
breakage "an update's journal line is appended before the record is written" operations/changes/change_steps.cpp \
  's/(\n(\s*))status = rewriteRecord\(/$1status = journal.append();$1if (status.ok()) status = rewriteRecord(/'
breakage "the journal is not synced after its lines" account/journal.cpp \
  's/return status\.ok\(\) \? syncFile\(fd\) : status;/return status;/'
breakage "a close is not journaled" operations/changes/close_account.cpp \
  's/closing\.journaled = journal\.append\(\);/closing.journaled = StoreStatus{};/'
breakage "the torn tail of the journal is cut at its last LF, not its last CRLF" account/journal.cpp \
  's/if \(at > 0 && piece\[at - 1\] == .\\r.\) \{/{/'
breakage "a journal tail that holds a line feed is cut as torn" account/journal.cpp \
  's/if \(!feedAfter && ::ftruncate\(fd, end\) == 0\) return status;/if (::ftruncate(fd, end) == 0) return status;/'
breakage "a deposit lets a signal through before its journal line and message" operations/changes/update_in_place.cpp \
  's/\n\s*const DeferredSignals deferred;\n/\n/'
breakage "a journal whose name leads to the register is opened anyway" account/journal.cpp \
  's/\n\s*struct stat named \{\};\n\s*if \(::stat\(path_\.c_str\(\), &named\) == 0 && sameFile\(named, store_\)\) \{\n\s*return StoreStatus\{JOURNAL_IS_STORE\};\n\s*\}//' \
  's/if \(sameFile\(opened, store_\)\) return StoreStatus\{JOURNAL_IS_STORE\};//'

# ---- the many operators ----
breakage "a deposit adds to the balance shown, not to the balance now" operations/changes/update_in_place.cpp \
  's/(bool applyDeposit\(const Request& request, const RecordBytes& )\/\*shown\*\/(, RecordBytes& updated\) \{\n)/$1shown$2    updated = shown;\n/'
breakage "an edit is saved over a record changed meanwhile" operations/changes/update_in_place.cpp \
  's/if \(updated != shown\) \{\n.*?\n\s*return false;\n\s*\}/(void)shown;/s'
breakage "the list holds its lock for the whole scan" operations/reports/list_and_enquiry.cpp \
  's/RecordScanner scan\(store\.fd\(\), ScanLock::EachRead\);/RecordScanner scan(store.fd(), ScanLock::Held);/'
breakage "a withdrawal takes from the balance shown, not from the balance now" operations/changes/update_in_place.cpp \
  's/(bool applyWithdrawal\(const Request& request, const RecordBytes& )\/\*shown\*\/(, RecordBytes& updated\) \{\n)/$1shown$2    updated = shown;\n/'
breakage "the export and the lists hold their lock while they write" operations/reports/report_output.cpp \
  's/RecordScanner scan\(store\.fd\(\), ScanLock::EachRead\);/RecordScanner scan(store.fd(), ScanLock::Held);/'
breakage "the statement holds its lock for the whole journal" operations/reports/history_walk.cpp \
  's/JournalReader reader\(journal\.fd\(\), store\.isOpen\(\) \? store\.fd\(\) : -1\);/JournalReader reader(journal.fd());/'

# ---- the commands ----
breakage "a withdrawal may overdraw the account" operations/changes/change_steps.cpp \
  's/\n\s*if \(remaining < 0\) return BalanceRefusal::Insufficient;\n/\n/'
breakage "a command's change not in the journal goes unsaid" operations/command_output.cpp \
  's/if \(!journaled\.ok\(\)\) \{/if (false) {/'
breakage "the edit command keeps the old name" operations/changes/change_commands.cpp \
  's/\n\s*std::copy_n\(given\.holderName, NAME_FIELD_SIZE, ac\.holderName\);\n/\n/'
breakage "a command's rewrite that failed is told as done" operations/changes/change_commands.cpp \
  's/(rewriteJournaled\(.*?\n\s*if \(!status\.ok\(\)\) \{\n\s*complainAboutStore\(status\);\n)\s*return ExitStatus::Failed;\n/$1/s'

# ---- the import ----
breakage "an import skips its bad rows and imports the good ones" operations/import/register_import.cpp \
  's/ && check\.badRows == 0 && check\.stagingStatus\.ok\(\)/ \&\& check.stagingStatus.ok()/' \
  's/if \(check\.badRows > 0\) \{\n(\s*\/\/ Nothing is imported)/if (check.badRows > 0 \&\& check.imported == 0) {\n$1/'
breakage "a command runs without all its operands" shell/command_line.cpp \
  's/if \(command\.operandCount \+ row\.optional >= operandCount\(row\)\) return \{\};/return {};/'
breakage "a dry run imports" shell/command_table.cpp \
  's/importRegisterCsv\(command\.importFile, command\.dryRun,/importRegisterCsv(command.importFile, false,/'
breakage "a command takes an amount of nothing or less" shell/command_table.cpp \
  's/if \(!parsed \|\| \*parsed < 1\) return outOfRange/if (!parsed) return outOfRange/'
breakage "a transfer from an account to itself runs" shell/command_table.cpp \
  's/\n\s*if \(parsed == command\.account\) return "TO "[^\n]*//'
breakage "an import locks the register before it has read its input" operations/import/register_import.cpp \
  's/\n(    ImportNumbers numbers;\n    const InputCheck check = checkAndStageInput\(file, inputFd, &staged.*?\n)(    StoreFile store = openStoreForWriting\(FORM_WAIT\);\n    if \(!storeUsableOrComplain\(store, MissingStore::Allowed\)\) return ExitStatus::Failed;\n)/\n$2$1/s' \
  's/const StoreFile store = openStore\(StoreAccess::Read\);\n\s*if \(store\.isOpen\(\)\) unlockStore\(store\.fd\(\)\);\n(\s*std::uint64_t refused = 0;\n\s*if \(store\.isOpen\(\) \|\| store\.openStatus\(\)\.error == ENOENT\) \{\n\s*\(void\)checkNumbers\(file, numbers, store\.fd\(\), ScanLock::)EachRead/$1Held/'
breakage "an imported name keeps the formula guard the export put in front of it" operations/import/import_rows.cpp \
  's/(void checkName\(const CsvField& field, Account& ac, std::vector<RowProblem>& problems\) \{\n\s*const std::size_t guard = )guardLength\(field\);/${1}0;/'
breakage "an imported name may hold a control character but NUL" console/control_characters.cpp \
  's/if \(isControlByte\(byte\)\) return byte;/if (byte == 0) return byte;/'

# ---- the input rules ----
breakage "a name typed with CRLF keeps its CR" console/console.cpp \
  's/for \(int c = takeCharacter\(in\); c != .\\n.; c = takeCharacter\(in\)\) \{\n(\s*if \(ended\(c\)\) return NameRead::EndOfInput;)/for (int c = in->sbumpc(); c != \x27\\n\x27; c = in->sbumpc()) {\n$1/'
breakage "a name may hold a control character but NUL" console/console.cpp \
  's/if \(isControlByte\(c\)\) control = true;/if (c == 0) control = true;/'

# ---- scratch files ----
breakage "a leftover without the scratch files' mark is removed" account/scratch_names.cpp \
  's/ \|\|\n\s*::fgetxattr\(file\.fd\(\), SCRATCH_MARK, nullptr, 0\) < 0\) \{/) {/'

# ---- the backup ----
breakage "a backup lets go of the register before the journal is copied" operations/backup/register_backup.cpp \
  's/(if \(journal\.isOpen\(\)\) \{\n)/        unlockStore(store.fd());\n$1/'
breakage "a backup's copy takes its name before it is synced" account/store_backup.cpp \
  's/return status\.ok\(\) \? syncFile\(copy\.fd\(\)\) : status;/return status;/'
breakage "an older backup is replaced without --force" operations/backup/register_backup.cpp \
  's/if \(replace\) return true;/return true;/'
breakage "the backup's scratch directory is not synced before its rename" account/store_backup.cpp \
  's/StoreStatus status = syncDirectory\(scratch_\);/StoreStatus status{};/'
breakage "the directory holding a backup is not synced after its rename" account/store_backup.cpp \
  's/status = syncDirectory\(parent_\);/status = StoreStatus{};/'
breakage "a backup's copies go one by one into the directory itself" account/store_backup.cpp \
  's/const std::string path = backupPath\(scratch_, name\.c_str\(\)\);/const std::string path = backupPath(target_, name.c_str());/'

# ---- held signals ----
breakage "the signals are let in again after a command's commit" account/deferred_signals.cpp \
  's/if \(heldUntilExit\) \{/if (false) {/'

# ---- the journal's escapes ----
breakage "a name's control bytes go into the journal as they are" account/journal_lines.cpp \
  's/(void appendJournalTextField\(std::string& out, std::string_view text\) \{\n)/$1    appendTextField(out, text);\n    return;\n/'
breakage "an escaped name is read back with its escapes" operations/journal_line.cpp \
  's/if \(!isEscapedJournalField\(field, quoted\)\) return std::string\(text\);/return std::string(text);/'

# ---- a transfer's two sides ----
breakage "a settling does not check the records a piece names" account/transfer_intent.cpp \
  's/if \(ac\.accountNo != side\.accountNo\) return fail\(why, "a record it names has another number"\);//' \
  's/if \(ac\.balance != before && ac\.balance != after\) \{\n\s*return fail\(why, "a record it names holds neither the old nor the new balance"\);\n\s*\}//'
breakage "a piece without its lines in the journal is completed" account/transfer_intent.cpp \
  's/if \(lines == LinesFound::Neither\) \{/if (false) {/'
breakage "a committed piece is cut off without completing the records" account/transfer_intent.cpp \
  's/StoreStatus status = completeRecords\(storeFd, found\);/StoreStatus status = found.recordsEnd >= 0 ? StoreStatus{} : completeRecords(storeFd, found);/'
breakage "a transfer writes its records before its lines are synced" account/transfer_intent.cpp \
  's/(\/\/ The commit point: both lines in one write, synced\. A failure takes them back\.\n)(\s*)status = journal\.append\(\);/$1$2status = writeAllAt(storeFd, intent.from.after.data(), RECORD_SIZE, intent.from.offset);\n$2if (status.ok()) status = journal.append();/'
breakage "a transfer's piece is cut off without a sync" account/transfer_intent.cpp \
  's/if \(status\.ok\(\)\) status = cutAt\(storeFd, recordsEnd\);\n(\s*)made\.recordsLeft = status;/if (status.ok() \&\& ::ftruncate(storeFd, recordsEnd) != 0) status = lastError();\n$1made.recordsLeft = status;/'
breakage "a settling takes any journal for the one its piece names" account/transfer_intent.cpp \
  's/other = journalIdentity\(st\) != intent\.journalId;/other = false;/'
breakage "an opening of the register leaves an interrupted transfer as it is" account/store_open.cpp \
  's/if \(named && !transferLeft\(file\.fd\(\), st\)\) return file;/if (named) return file;/'

# ---- JSON ----
breakage "a byte outside valid UTF-8 goes into the JSON as it is" console/json_text.cpp \
  's/out\.push_back\(static_cast<char>\(0xC0 \| \(c >> 6\)\)\);\n\s*out\.push_back\(static_cast<char>\(0x80 \| \(c & 0x3F\)\)\);/out.push_back(static_cast<char>(c));/'
breakage "a surrogate's UTF-8 form is taken for valid" console/json_text.cpp \
  's/if \(lead == 0xED\) secondHigh = 0x9F;//'
breakage "the JSON check is ok whatever its status" operations/check/register_check.cpp \
  's/status == ExitStatus::Done\);/true);/'

# ---- what the register is ----
breakage "a journal named as the register is taken for one" account/store_open.cpp \
  's/if \(status\.ok\(\) && named\) status = refuseAJournal\(file\.fd\(\), st\);//'
