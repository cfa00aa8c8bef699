#!/usr/bin/env python3
"""Times every job of tallykeep on generated stores, next to what the machine allows.

For each store size N it generates a store of N records, then runs each job of the real
program through its menu (enquiry of the last number, the list, a deposit to the last
record, closing the middle record, opening one account), its show, deposit and transfer
commands, and its import of the store's export, as a whole process with output to /dev/null, side by side with the kit's probes
(the least work the job needs) and the sqlite3 shell on the same accounts in a table
without an index. Jobs that change the store run on a fresh, synced copy each time (or,
for changes at its end, one put back as it was and synced). It prints medians, ratios
and peak memory.

With --filesystems (as root) it makes a small ext4 and a small xfs image (with reflink)
on loop devices and times the deposit, the close (also of the first record and of one
90% of the way in) and the import on both, the runs of both file systems in one rotating
order.

Only the standard library is used. Run it through bench/run.sh, which builds first.
"""

import argparse
import contextlib
import datetime
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

# Ratios the issue sets as goals: the program's median over its limit's median.
LIMIT_GOALS = {"enquiry": 1.15, "show command": 1.15, "list": 1.5, "deposit": 1.3,
               "close": 1.1, "open": 1.3, "import": 1.3, "deposit command": 1.3,
               "transfer command": 1.3}
# On xfs, with its shared blocks, a close costs what it copies: closing the record 90% of
# the way in takes at most this share of a close of the first record.
LATE_CLOSE_GOAL = 0.25
# The jobs timed on the file system images, and the images' kinds.
FILESYSTEM_JOBS = ("deposit", "close", "import")
FILESYSTEM_KINDS = ("ext4", "xfs")
# The program against the sqlite3 shell: at most this times the shell's median (None: the
# shell's time is shown, with no goal).
SQLITE_GOALS = {"enquiry": 1.0, "show command": 1.0, "list": 1.0, "deposit": 1.0,
                "close": 1.2, "open": 1.0, "import": None, "deposit command": 1.0,
                "transfer command": None}
MEMORY_GOAL_KIB = 5 * 1024
IMPORT_MEMORY_GOAL_KIB = 16 * 1024
GOALS_FROM_RECORDS = 100_000


def fail(message):
    sys.exit("bench: " + message)


def filesystem_type(path):
    return subprocess.run(["stat", "-f", "-c", "%T", path], check=True,
                          capture_output=True, text=True).stdout.strip()


def sync_file(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def sync_dir(path):
    sync_file(path)


def fresh_copy(source, target):
    """A copy that is synced, so a job's own fsync pays only for what the job writes."""
    tmp = target + ".copy"
    shutil.copyfile(source, tmp)
    sync_file(tmp)
    os.replace(tmp, target)
    sync_dir(os.path.dirname(target) or ".")


def restore_tail(source, target):
    """Undoes a deposit to the last record, a transfer between the last two or an append:
    the target gets back the length and the last two records of the source, synced. The
    same as a fresh copy, for the jobs that change only the end of the store, without
    copying a large store every run."""
    size = os.path.getsize(source)
    with open(source, "rb") as f:
        f.seek(max(size - 128, 0))
        last = f.read()
    fd = os.open(target, os.O_RDWR)
    try:
        if os.fstat(fd).st_size != size:
            os.ftruncate(fd, size)
        if os.pread(fd, len(last), size - len(last)) != last:
            os.pwrite(fd, last, size - len(last))
        os.fsync(fd)
    finally:
        os.close(fd)


class Job:
    """One way of doing one job: a command, its input, and how to set up its directory."""

    def __init__(self, name, argv, workdir, stdin=b"", prepare=None, check=None, verify=None):
        self.name = name
        self.argv = argv
        self.workdir = workdir
        self.stdin = stdin
        self.prepare = prepare or (lambda: None)
        self.check = check  # of the output
        self.verify = verify  # of the directory afterwards
        self.times = []
        self.peak_kib = None


class Runner:
    def __init__(self, build, root, runs):
        self.build = build
        self.root = root
        self.runs = runs
        self.devnull = os.open(os.devnull, os.O_WRONLY)
        self.time_tool = shutil.which("time")

    def stdin_file(self, job):
        path = job.workdir + ".stdin"
        with open(path, "wb") as f:
            f.write(job.stdin)
        return path

    def timed_run(self, job, stdin_path):
        """One whole-process run, output to /dev/null; returns seconds."""
        in_fd = os.open(stdin_path, os.O_RDONLY)
        actions = [(os.POSIX_SPAWN_DUP2, in_fd, 0), (os.POSIX_SPAWN_DUP2, self.devnull, 1),
                   (os.POSIX_SPAWN_DUP2, self.devnull, 2)]
        here = os.getcwd()
        os.chdir(job.workdir)
        try:
            start = time.perf_counter()
            pid = os.posix_spawn(job.argv[0], job.argv, os.environ, file_actions=actions)
            _, status, _ = os.wait4(pid, 0)
            elapsed = time.perf_counter() - start
        finally:
            os.chdir(here)
            os.close(in_fd)
        if os.waitstatus_to_exitcode(status) != 0:
            fail(f"{job.name}: {' '.join(job.argv)} failed with status {status}")
        return elapsed

    def checked_run(self, job, stdin_path):
        """An untimed run that keeps the output, to see the job really did its work, and
        measures peak resident memory through /usr/bin/time."""
        job.prepare()
        argv = job.argv
        if self.time_tool:
            argv = [self.time_tool, "-f", "%M", "-o", job.workdir + ".peak"] + argv
        with open(stdin_path, "rb") as stdin:
            result = subprocess.run(argv, stdin=stdin, capture_output=True, cwd=job.workdir)
        if result.returncode != 0:
            fail(f"{job.name}: {' '.join(job.argv)} failed: {result.stderr.decode(errors='replace')}")
        if job.check and not job.check(result.stdout):
            fail(f"{job.name}: unexpected output from {' '.join(job.argv)}")
        if job.verify and not job.verify(job.workdir):
            fail(f"{job.name}: the store is not what {' '.join(job.argv)} should have left")
        if self.time_tool:
            with open(job.workdir + ".peak") as f:
                job.peak_kib = int(f.read().split()[-1])

    def measure(self, jobs):
        """Runs the jobs in turn, rotating their order each round, so drift of the machine
        falls on all of them alike."""
        stdins = [self.stdin_file(job) for job in jobs]
        for job, path in zip(jobs, stdins):
            self.checked_run(job, path)
        for round_no in range(self.runs):
            # Every copy of the round is made and on disk before the first timed run,
            # so no run pays for the writeback of another one's preparation.
            for job in jobs:
                job.prepare()
            os.sync()
            order = list(range(len(jobs)))
            shift = round_no % len(jobs)
            for i in order[shift:] + order[:shift]:
                jobs[i].times.append(self.timed_run(jobs[i], stdins[i]))


def menu_script(*answers):
    """The program's input: the answers of one menu choice, Enter, then exit."""
    return ("\n".join(answers) + "\n\n8\n\n").encode()


def build_database(sqlite, csv_path, db_path):
    if os.path.exists(db_path):
        os.unlink(db_path)
    script = ("CREATE TABLE accounts(number INTEGER, name TEXT, balance INTEGER, type TEXT);\n"
              f".import --csv {csv_path} accounts\n")
    subprocess.run([sqlite, db_path], input=script.encode(), check=True)
    sync_file(db_path)


def bench_size(runner, n, sqlite, places, wanted=None):
    """Generates the stores of N records in each place (label, directory), times the
    wanted jobs (all by default) on them, the places' runs of one job side by side in
    rotating order, and removes the stores."""
    roots = [(label, os.path.join(directory, f"n{n}")) for label, directory in places]
    try:
        groups = {}
        for label, root in roots:
            shutil.rmtree(root, ignore_errors=True)
            os.makedirs(root)
            for group, jobs in job_groups(runner, n, sqlite, root, label, wanted).items():
                groups.setdefault(group, []).extend(jobs)
        results = {}
        for jobs in groups.values():
            runner.measure(jobs)
            for job in jobs:
                results[job.name] = job
                # Each group's copies go before the next group makes its own.
                shutil.rmtree(job.workdir)
        return results
    finally:
        # A large store takes gigabytes with its copies; none is left behind.
        for _, root in roots:
            shutil.rmtree(root, ignore_errors=True)


def job_groups(runner, n, sqlite, root, label, wanted):
    """The jobs on N records in `root`, by group; `label` goes in front of their names."""
    base_store = os.path.join(root, "base.dat")
    csv_path = os.path.join(root, "base.csv")
    base_db = os.path.join(root, "base.db")
    generator = os.path.join(runner.build, "bench", "tallykeep_bench_gen")
    subprocess.run([generator, str(n), base_store, csv_path], check=True)
    if os.path.getsize(base_store) != 64 * n:
        fail(f"the generated store of {n} records is not {64 * n} bytes")
    build_database(sqlite, csv_path, base_db)
    os.unlink(csv_path)

    program = os.path.join(runner.build, "tallykeep")
    probe = os.path.join(runner.build, "bench", "tallykeep_bench_probe")
    cat = shutil.which("cat")
    last, middle = n, n // 2 + 1

    def workdir(name, renew, base, file_name):
        """renew: None for read-only jobs, "copy" for a fresh copy before every run,
        "tail" to undo a change at the end of the store before every run."""
        path = os.path.join(root, name.replace(" ", "-").replace("%", ""))
        os.makedirs(path)
        target = os.path.join(path, file_name)
        if renew is None:
            # Read-only jobs share the generated file and its cached pages.
            os.link(base, target)
            return path, None
        fresh_copy(base, target)
        if renew == "tail":
            return path, lambda: restore_tail(base, target)
        return path, lambda: fresh_copy(base, target)

    def store_job(name, argv, stdin=b"", renew=None, check=None, verify=None):
        path, prepare = workdir(name, renew, base_store, "account.dat")
        return Job(label + name, argv, path, stdin, prepare, check, verify)

    def store_size(records):
        return lambda path: os.path.getsize(os.path.join(path, "account.dat")) == 64 * records

    def balance_moved(index, by):
        """Whether the record at `index` holds its generated balance moved by `by`."""
        def verify(path):
            with open(os.path.join(path, "account.dat"), "rb") as after, \
                    open(base_store, "rb") as before:
                after.seek(64 * index + 56)
                before.seek(64 * index + 56)
                moved = int.from_bytes(before.read(4), "little", signed=True) + by
                return int.from_bytes(after.read(4), "little", signed=True) == moved
        return verify

    last_balance_raised = balance_moved(n - 1, 100)

    if wanted is None or "transfer" in wanted:
        with open(base_store, "rb") as store:
            store.seek(64 * max(n - 2, 0) + 56)
            if n < 2 or int.from_bytes(store.read(4), "little", signed=True) < 100:
                fail(f"the store of {n} records has no last but one record that can give 100")

    def transfer_made(path):
        return balance_moved(n - 2, -100)(path) and last_balance_raised(path)

    def sqlite_job(name, sql, renew=None):
        path, prepare = workdir(name, renew, base_db, "accounts.db")
        return Job(label + name, [sqlite, "accounts.db", sql], path, b"", prepare)

    def has(text):
        return lambda out: text.encode() in out

    rows_expected = n + 4  # the list's head is four lines, plus one row per record

    def lists_all(out):
        body = out.split(b"ACCOUNT HOLDER LIST", 1)[-1]
        return body.count(b"\n") >= rows_expected

    # Made only when wanted: each makes its copies of the store as it is built.
    makers = {
        "enquiry": lambda: [
            store_job("enquiry", [program], menu_script("4", str(last)),
                      check=has(f"Account No. : {last}\n")),
            store_job("show command", [program, "show", str(last)],
                      check=has(f"{last}\t")),
            store_job("cat", [cat, "account.dat"]),
            store_job("read probe", [probe, "read"]),
            store_job("scan probe", [probe, "scan", str(last)]),
            sqlite_job("sqlite enquiry", f"SELECT * FROM accounts WHERE number = {last};"),
            store_job("start", [program], b"8\n\n"),
        ],
        "list": lambda: [
            store_job("list", [program], menu_script("5"), check=lists_all),
            store_job("list probe", [probe, "list"]),
            sqlite_job("sqlite list", "SELECT * FROM accounts;"),
        ],
        "deposit": lambda: [
            store_job("deposit", [program], menu_script("2", str(last), "100"), renew="tail",
                      check=has("Record Updated"), verify=last_balance_raised),
            store_job("deposit command", [program, "deposit", str(last), "100"], renew="tail",
                      check=has(f"deposit {last}: balance "), verify=last_balance_raised),
            store_job("update probe", [probe, "update", str(last)], renew="tail"),
            sqlite_job("sqlite deposit",
                       "UPDATE accounts SET balance = balance + 100 WHERE rowid = "
                       f"(SELECT min(rowid) FROM accounts WHERE number = {last});", renew="copy"),
        ],
        # From the last but one record to the last: the whole store is scanned, as for
        # the deposit, and its limit is two deposits' probes.
        "transfer": lambda: [
            store_job("transfer command", [program, "transfer", str(last - 1), str(last), "100"],
                      renew="tail", check=has(f"transfer {last - 1} {last}: balances "),
                      verify=transfer_made),
            store_job("update probe of the transfer round", [probe, "update", str(last)],
                      renew="tail"),
            sqlite_job("sqlite transfer command",
                       "BEGIN; UPDATE accounts SET balance = balance - 100 WHERE rowid = "
                       f"(SELECT min(rowid) FROM accounts WHERE number = {last - 1}); "
                       "UPDATE accounts SET balance = balance + 100 WHERE rowid = "
                       f"(SELECT min(rowid) FROM accounts WHERE number = {last}); COMMIT;",
                       renew="copy"),
        ],
        "close": lambda: [
            store_job("close", [program], menu_script("6", str(middle)), renew="copy",
                      check=has("Record Deleted .."), verify=store_size(n - 1)),
            store_job("copy probe", [probe, "copy", str(middle)], renew="copy"),
            store_job("block copy probe", [probe, "copy-blocks", str(middle)], renew="copy"),
            sqlite_job("sqlite close", f"DELETE FROM accounts WHERE number = {middle};",
                       renew="copy"),
        ],
        "open": lambda: [
            store_job("open", [program], menu_script("1", str(n + 1), "New Holder", "S", "100"),
                      renew="tail", check=has("Account Created.."), verify=store_size(n + 1)),
            store_job("append probe", [probe, "append"], renew="tail"),
            sqlite_job("sqlite open",
                       f"INSERT INTO accounts VALUES({n + 1}, 'New Holder', 100, 'S');",
                       renew="copy"),
        ],
    }
    groups = {group: make() for group, make in makers.items() if wanted is None or group in wanted}
    if label and "close" in groups:
        # What a close costs where it is: the first record (everything copied) against
        # one 90% of the way in (on xfs most of the copy is shared blocks).
        late = max(n * 9 // 10, 1)
        groups["close"] += [
            store_job("close first", [program], menu_script("6", "1"), renew="copy",
                      check=has("Record Deleted .."), verify=store_size(n - 1)),
            store_job("close 90%", [program], menu_script("6", str(late)), renew="copy",
                      check=has("Record Deleted .."), verify=store_size(n - 1)),
        ]
    if wanted is None or "import" in wanted:
        groups["import"] = import_jobs(program, probe, sqlite, n, root, label, base_store,
                                       store_job, store_size, has)
    return groups


def import_jobs(program, probe, sqlite, n, root, label, base_store, store_job, store_size, has):
    """The import of the store's own export into a directory with no register, against
    the export itself and against the probe that writes and syncs what the import must
    (a register and a journal of the same sizes); the sqlite3 shell imports the same file
    into an empty table."""
    export_csv = os.path.join(root, "export.csv")
    exporting = os.path.join(root, "exporting")
    os.makedirs(exporting)
    os.link(base_store, os.path.join(exporting, "account.dat"))
    with open(export_csv, "wb") as out:
        subprocess.run([program, "--export-csv"], cwd=exporting, check=True, stdout=out)
    shutil.rmtree(exporting)
    # One import ahead, for the size of the journal it writes.
    trial = os.path.join(root, "import-trial")
    os.makedirs(trial)
    subprocess.run([program, "--import-csv", export_csv], cwd=trial, check=True,
                   stdout=subprocess.DEVNULL)
    journal_bytes = os.path.getsize(os.path.join(trial, "account.log"))
    shutil.rmtree(trial)
    empty_db = os.path.join(root, "empty.db")
    subprocess.run([sqlite, empty_db], check=True, input=(
        b"CREATE TABLE accounts(number INTEGER, name TEXT, type TEXT, balance INTEGER);\n"))
    sync_file(empty_db)

    def import_job(name, file_name, base=None):
        """A directory with the export as in.csv; before every run the register is
        removed (the program's import and its probe) or a fresh empty database copied
        in."""
        path = os.path.join(root, name.replace(" ", "-"))
        os.makedirs(path)
        os.link(export_csv, os.path.join(path, "in.csv"))
        target = os.path.join(path, file_name)
        if base is None:
            def prepare():
                # The register and its journal, which the import also writes.
                for stale in (target, os.path.join(path, "account.log")):
                    if os.path.exists(stale):
                        os.unlink(stale)
                sync_dir(path)
        else:
            def prepare():
                fresh_copy(base, target)
        return path, prepare

    import_path, import_prepare = import_job("import", "account.dat")
    probe_path, probe_prepare = import_job("import probe", "account.dat")
    sqlite_import_path, sqlite_import_prepare = import_job("sqlite import", "accounts.db",
                                                           empty_db)
    return [
        store_job("export", [program, "--export-csv"],
                  check=lambda out: out.count(b"\r\n") == n + 1),
        Job(label + "import", [program, "--import-csv", "in.csv"], import_path, b"",
            import_prepare, has(f"imported {n} records"), store_size(n)),
        Job(label + "import probe", [probe, "import", str(n), str(journal_bytes)], probe_path,
            b"", probe_prepare, None, store_size(n)),
        Job(label + "sqlite import",
            [sqlite, "-csv", "accounts.db", ".import --skip 1 in.csv accounts"],
            sqlite_import_path, b"", sqlite_import_prepare),
    ]


def ms(seconds):
    return seconds * 1000.0


def median_ms(job):
    return ms(statistics.median(job.times))


LIMITS = {"enquiry": "cat", "show command": "cat", "list": "list probe",
          "deposit": "update probe", "close": "copy probe", "open": "append probe", "import": "import probe",
          "deposit command": "update probe",
          "transfer command": "update probe of the transfer round"}
# How many of its limit's runs a job stands for: a transfer changes two records.
LIMIT_RUNS = {"transfer command": 2}
# The sqlite3 shell's run of a job, where it is not "sqlite JOB".
SQLITE_JOBS = {"deposit command": "sqlite deposit", "show command": "sqlite enquiry"}
# The jobs each group of --jobs times and reports.
GROUP_JOBS = {"enquiry": ("enquiry", "show command"), "list": ("list",),
              "deposit": ("deposit", "deposit command"), "transfer": ("transfer command",),
              "close": ("close",), "open": ("open",), "import": ("import",)}


def report(n, results, label="", jobs=tuple(LIMITS)):
    """The table of one store size on one file system (label: its kind and a space, or
    empty for the directory given), and the goals it misses."""
    where = f" on {label.strip()}" if label else ""
    lines = [f"### {n} records ({64 * n / 1e6:.1f} MB store){where}, "
             f"{len(results[label + jobs[0]].times)} runs each", "",
             "| job | tallykeep | limit | ratio (goal) | peak RSS | sqlite3 shell | vs sqlite3 (goal) |",
             "|---|---|---|---|---|---|---|"]
    short = []
    for job in jobs:
        limit = LIMITS[job]
        # The close's limit is the fastest copy the machine offers: the kernel's, or the
        # one through a process where the kernel's is slower.
        if job == "close" and label + "block copy probe" in results and median_ms(
                results[label + "block copy probe"]) < median_ms(results[label + limit]):
            limit = "block copy probe"
        mine = median_ms(results[label + job])
        runs = LIMIT_RUNS.get(job, 1)
        bound = runs * median_ms(results[label + limit])
        sqlite = median_ms(results[label + SQLITE_JOBS.get(job, "sqlite " + job)])
        ratio = mine / bound
        vs = mine / sqlite
        peak = results[label + job].peak_kib
        # A store this small is all process start and fsync; the ratios are shown, but
        # the goals are about the pass over the store.
        goals_apply = n >= GOALS_FROM_RECORDS
        ok_limit = ratio <= LIMIT_GOALS[job] or not goals_apply
        sqlite_goal = SQLITE_GOALS[job]
        ok_sqlite = sqlite_goal is None or vs <= sqlite_goal or not goals_apply
        ok_memory = peak is None or peak <= MEMORY_GOAL_KIB
        if not ok_limit:
            short.append(f"{label}{job}: {ratio:.2f}x its limit (goal {LIMIT_GOALS[job]}x)")
        if not ok_sqlite:
            short.append(f"{label}{job}: {vs:.2f}x the sqlite3 shell (goal {sqlite_goal}x)")
        if not ok_memory and job != "import":
            short.append(f"{label}{job}: peak RSS {peak / 1024:.1f} MiB")
        peak_text = "n/a" if peak is None else f"{peak / 1024:.1f} MiB"
        limit_text = limit if runs == 1 else f"{runs} x {limit}"
        lines.append(f"| {job} | {mine:.1f} ms | {limit_text}: {bound:.1f} ms | "
                     f"{ratio:.2f}x (<= {LIMIT_GOALS[job]}x){'' if ok_limit else ' SHORT'} | "
                     f"{peak_text} | {sqlite:.1f} ms | "
                     f"{vs:.2f}x{'' if sqlite_goal is None else f' (<= {sqlite_goal}x)'}"
                     f"{'' if ok_sqlite else ' SHORT'} |")
    if n < GOALS_FROM_RECORDS:
        lines += ["", f"(Under {GOALS_FROM_RECORDS} records the ratio goals are not checked: "
                  "such a run is process start and fsync.)"]
    references = ("read probe", "scan probe", "start", "copy probe", "block copy probe",
                  "export")
    refs = ", ".join(f"{name} {median_ms(results[label + name]):.1f} ms"
                     for name in references if label + name in results)
    lines += ["", f"References: {refs}" + (" (start: the menu shown and left, no store access)."
                                           if label + "start" in results else ".")]
    if label + "close first" in results:
        first = median_ms(results[label + "close first"])
        late = median_ms(results[label + "close 90%"])
        share = late / first
        goal = label.strip() == "xfs"
        lines.append(f"Close of the first record {first:.1f} ms, of the record 90% of the way in "
                     f"{late:.1f} ms: {share:.3f} of it"
                     + (f" (goal <= {LATE_CLOSE_GOAL})" if goal else "") + ".")
        if goal and n >= GOALS_FROM_RECORDS and share > LATE_CLOSE_GOAL:
            short.append(f"{label}close 90% in: {share:.3f} of a close of the first record "
                         f"(goal {LATE_CLOSE_GOAL})")
    peak = results[label + "import"].peak_kib if label + "import" in results else None
    if peak is not None and peak > IMPORT_MEMORY_GOAL_KIB:
        short.append(f"{label}import: peak RSS {peak / 1024:.1f} MiB (goal 16 MiB)")
    return lines, short


class LoopFileSystem:
    """A small file system of `kind` in a sparse image in `directory`, on a loop device
    (direct I/O, so the image's pages are not cached twice), mounted beside it."""

    def __init__(self, kind, directory, size):
        self.kind = kind
        self.image = os.path.join(directory, f"{kind}.img")
        self.mount_point = os.path.join(directory, kind)
        self.size = size
        self.device = None
        self.mounted = False

    def __enter__(self):
        try:
            with open(self.image, "wb") as image:
                image.truncate(self.size)
            self.device = self._attach()
            mkfs = (["mkfs.xfs", "-q", "-f", "-m", "reflink=1"] if self.kind == "xfs"
                    else ["mkfs.ext4", "-q", "-F"])
            subprocess.run(mkfs + [self.device], check=True, capture_output=True)
            os.makedirs(self.mount_point, exist_ok=True)
            subprocess.run(["mount", self.device, self.mount_point], check=True,
                           capture_output=True)
            self.mounted = True
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _attach(self):
        for options in (["--direct-io=on"], []):
            result = subprocess.run(["losetup", "--find", "--show"] + options + [self.image],
                                    capture_output=True, text=True)
            if result.returncode == 0:
                return result.stdout.strip()
        raise RuntimeError(f"losetup failed: {result.stderr.strip()}")

    def __exit__(self, *_):
        if self.mounted:
            subprocess.run(["umount", self.mount_point], check=False)
            self.mounted = False
        if self.device:
            subprocess.run(["losetup", "-d", self.device], check=False)
            self.device = None
        if os.path.isdir(self.mount_point):
            os.rmdir(self.mount_point)
        if os.path.exists(self.image):
            os.unlink(self.image)


def filesystems_unavailable():
    """Why this machine cannot make the images, or None when it can."""
    if os.geteuid() != 0:
        return "it needs root, to attach loop devices and mount"
    for tool, package in (("losetup", "mount"), ("mount", "mount"), ("mkfs.ext4", "e2fsprogs"),
                          ("mkfs.xfs", "xfsprogs")):
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"):
            return f"{tool} is not installed (Debian package {package})"
    if not os.path.exists("/dev/loop-control"):
        return "there are no loop devices"
    return None


def image_bytes(sizes):
    """Room on each image for the largest size: the store, its database, export and
    journal, and the copies of the close, deposit and import groups with their scratch
    files (the images are sparse, so what is never written costs nothing)."""
    return max(512 * 1024 * 1024, 24 * 64 * max(sizes))


def run_sizes(build, root, runs, sizes, sqlite, places, wanted, reported=None):
    """Times every size in `places`, prints the tables, and returns the goals missed.
    `wanted`: the groups of jobs to time (None: all); `reported`: the jobs in the tables
    (by default those `wanted` names, or all)."""
    all_short = []
    opens = []
    for n in sizes:
        results = bench_size(Runner(build, root, runs), n, sqlite, places, wanted)
        for label, _ in places:
            jobs = reported or wanted
            lines, short = report(n, results, label, jobs) if jobs else report(n, results)
            print("\n".join(lines))
            print()
            all_short += [f"{n} records, {s}" for s in short]
        sys.stdout.flush()
        if "open" in results:
            opens.append((n, median_ms(results["open"]), results["open"].peak_kib,
                          median_ms(results["append probe"])))
    if len(opens) > 1:
        print("Open across sizes: " + ", ".join(f"{n}: {t:.1f} ms (append probe {a:.1f} ms)"
                                               for n, t, _, a in opens))
        peaks = [p for _, _, p, _ in opens if p is not None]
        if peaks:
            print(f"Peak RSS of open across sizes: {min(peaks) / 1024:.1f}-{max(peaks) / 1024:.1f} MiB")
    return all_short


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sizes", nargs="*", type=int,
                        help="store sizes in records (default: 10^3 10^5 10^6 10^7, or with "
                        "--filesystems 10^5 10^6)")
    parser.add_argument("--build", default="build", help="the build directory (default: build)")
    parser.add_argument("--dir", help="where the stores go (default: BUILD/bench-run); "
                        "must be on a real disk, not tmpfs")
    parser.add_argument("--runs", type=int, default=15,
                        help="timed runs of each job (default: 15)")
    parser.add_argument("--jobs", help="only these groups of jobs, comma-separated: "
                        + ", ".join(GROUP_JOBS) + " (default: all)")
    parser.add_argument("--filesystems", action="store_true",
                        help="time the deposit, the close and the import on a small ext4 "
                        "and a small xfs image (reflink) on loop devices, side by side "
                        "(as root; skipped with a message otherwise)")
    args = parser.parse_args()
    sizes = args.sizes or ([100000, 1000000] if args.filesystems
                           else [1000, 100000, 1000000, 10000000])

    build = os.path.abspath(args.build)
    for tool in ("tallykeep", "bench/tallykeep_bench_gen", "bench/tallykeep_bench_probe"):
        if not os.access(os.path.join(build, tool), os.X_OK):
            fail(f"{tool} is not built in {build}; run bench/run.sh, which builds it")
    sqlite = shutil.which("sqlite3")
    if not sqlite:
        fail("the sqlite3 shell is missing (Debian package sqlite3)")
    if not shutil.which("time"):
        print("bench: /usr/bin/time is missing (Debian package time); peak memory not measured",
              file=sys.stderr)

    root = os.path.abspath(args.dir or os.path.join(build, "bench-run"))
    os.makedirs(root, exist_ok=True)
    fs = filesystem_type(root)
    if fs in ("tmpfs", "ramfs"):
        fail(f"{root} is on {fs}, where fsync costs nothing; choose a directory on a disk with --dir")

    if args.filesystems:
        # mkfs and losetup live in the system's directories, which PATH may leave out.
        os.environ["PATH"] = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
        unavailable = filesystems_unavailable()
        if unavailable:
            print(f"bench: the ext4 and xfs images are skipped: {unavailable}")
            return
        free = shutil.disk_usage(root).free
        needed = len(FILESYSTEM_KINDS) * image_bytes(sizes) * 2 // 3
        if free < needed:
            fail(f"{root} has {free / 2**30:.1f} GiB free; {sizes} records on both images "
                 f"need about {needed / 2**30:.1f} GiB")
        # An ended run still unmounts its images and lets the loop devices go.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    print(f"# tallykeep benchmark, {datetime.date.today().isoformat()}, "
          f"{os.cpu_count()} cores, stores on "
          + (" and ".join(f"a small {kind} image" for kind in FILESYSTEM_KINDS)
             + f" on loop devices over {fs}" if args.filesystems else fs)
          + f" in {os.path.relpath(root)}, load average {os.getloadavg()[0]:.1f} at the start")
    print()
    if args.filesystems:
        with contextlib.ExitStack() as images:
            places = [(kind + " ", images.enter_context(
                           LoopFileSystem(kind, root, image_bytes(sizes))).mount_point)
                      for kind in FILESYSTEM_KINDS]
            all_short = run_sizes(build, root, args.runs, sizes, sqlite, places,
                                  FILESYSTEM_JOBS)
    else:
        groups = None
        if args.jobs:
            groups = tuple(args.jobs.split(","))
            unknown = [g for g in groups if g not in GROUP_JOBS]
            if unknown:
                fail(f"no group of jobs named {', '.join(unknown)}; there are "
                     + ", ".join(GROUP_JOBS))
        reported = groups and tuple(job for g in groups for job in GROUP_JOBS[g])
        all_short = run_sizes(build, root, args.runs, sizes, sqlite, [("", root)], groups,
                              reported)
    print(f"Load average {os.getloadavg()[0]:.1f} at the end.")
    print("Goals short: " + ("; ".join(all_short) if all_short else "none"))


if __name__ == "__main__":
    main()
