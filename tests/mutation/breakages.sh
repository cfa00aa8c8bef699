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
  's/(writeAllAt\(outFile\.fd\(\), record\.data\(\), record\.size\(\), end\);\s*)if \(status\.ok\(\)\) status = syncFile\(outFile\.fd\(\)\);/$1/'
breakage "the store is not synced after an update" account/store_write.cpp \
  's/(writeAllAt\(fd, updated\.data\(\), updated\.size\(\), offset\);\s*)if \(status\.ok\(\)\) status = syncFile\(fd\);/$1/'
breakage "the first store is not synced before it is named" account/store_create.cpp \
  's/(StoreStatus status = writer_\.flush\(\);\s*)if \(status\.ok\(\)\) status = syncFile\(file_\.fd\(\)\);/$1/'
breakage "the scratch file is not synced before its rename" account/scratch_file.cpp \
  's/(StoreStatus status = writer_\.flush\(\);\s*)if \(status\.ok\(\)\) status = syncFile\(file_\.fd\(\)\);/$1/'
breakage "the directory is not synced after a close's rename" operations/close_account.cpp \
  's/status = syncDirectory\(directory\);/status = StoreStatus{};/'
breakage "the directory is not synced after the first store is named" account/store_create.cpp \
  's/const StoreStatus status = syncDirectory\("\."\);/const StoreStatus status{};/'
breakage "the directory is not synced after an append or an update" account/store_write.cpp \
  's/if \(status\.ok\(\)\) status = syncStoreDirectory\(\);//g'

# ---- success messages before their change ----
breakage "\"Account Created..\" before the record is written" operations/open_account.cpp \
  's/(\n(\s*)const StoreStatus status = appendRecord\()/\n$2std::cout << "\\n\\n\\t\\t\\tAccount Created.." << std::flush;$1/' \
  's/\n\s*std::cout << "\\n\\n\\t\\t\\tAccount Created..";\n/\n/'
breakage "\"Record Updated\" before the record is written" operations/update_in_place.cpp \
  's/(\n(\s*)status = rewriteRecord\()/\n$2std::cout << "\\n\\n\\t\\t\\tRecord Updated" << std::flush;$1/' \
  's/\n\s*std::cout << "\\n\\n\\t\\t\\tRecord Updated";\n/\n/'
breakage "\"Record Deleted ..\" before the new store is renamed in" operations/close_account.cpp \
  's/(\n(\s*)status = replaceWithout\()/\n$2std::cout << "\\n\\nRecord Deleted .." << std::flush;$1/' \
  's/\n\s*std::cout << "\\n\\nRecord Deleted \.\.";\n/\n/'

# ---- locks ----
breakage "appends, updates and closes take the store shared" account/store_open.cpp \
  's/openLocked\(O_RDWR, LOCK_EX, patience\)/openLocked(O_RDWR, LOCK_SH, patience)/'
breakage "appends take the store shared" account/store_open.cpp \
  's/return openLocked\(O_RDWR, LOCK_EX, patience\);/return openLocked(O_RDWR, patience == SHORT_WAIT ? LOCK_EX : LOCK_SH, patience);/'
breakage "a close lets go of the old store before its rename" operations/close_account.cpp \
  's/^/#include <sys\/file.h>\n/' \
  's/if \(status\.ok\(\)\) status = outFile\.commit\(\);/if (status.ok()) (void)::flock(storeFd, LOCK_UN);\n    if (status.ok()) status = outFile.commit();/'
breakage "a close lets go of the new store before its directory sync" account/scratch_file.cpp \
  's/(\n(\s*)created_ = false;\n(\s*)return \{\};\n\})/\n$2created_ = false;\n$2file_.close();\n$2return {};\n}/'
breakage "no re-check that the name still names the locked file" account/store_open.cpp \
  's/named = locked\.st_dev == current\.st_dev && locked\.st_ino == current\.st_ino;/named = true;/'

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
  's/if \(::ftruncate\(outFile\.fd\(\), end\) == 0\) \(void\)syncFile\(outFile\.fd\(\)\);//'
breakage "the cut-off after a failed append is not synced" account/store_write.cpp \
  's/if \(::ftruncate\(outFile\.fd\(\), end\) == 0\) \(void\)syncFile\(outFile\.fd\(\)\);/(void)::ftruncate(outFile.fd(), end);/'
breakage "a failed directory sync of a new store leaves its name" account/store_create.cpp \
  's/if \(!status\.ok\(\)\) \(void\)::unlink\(STORE_FILE\);//'

# ---- creation ----
breakage "the creation without unnamed files names the store before writing it" account/store_create.cpp \
  's/(StoreStatus status = )(writer_\.flush\(\);\s*if \(status\.ok\(\)\) status = syncFile\(file_\.fd\(\)\);\s*if \(status\.ok\(\))\)( status = renameIntoPlace\(nameTaken\);)/const bool early = !privateName_.empty();\n    $1early ? renamePrivateFile(nameTaken) : StoreStatus{};\n    if (status.ok()) status = $2 \&\& !early)$3/'
