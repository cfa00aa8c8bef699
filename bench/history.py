#!/usr/bin/env python3
"""The statement of one account from a large journal, against `grep -c` of its number.

    bench/history.py [--build DIR] [--lines N] [--accounts A] [--runs R] [--dir DIR]

Writes a journal of N lines (default 10^6) over A accounts (default 1000) beside a store
holding those accounts, then times `tallykeep --history NUMBER` for an account in the
middle, output to a file, side by side with `grep -c NUMBER account.log` in rotating
order, R times each (default 15), and prints both medians and their ratio (goal 2x). The
program's peak resident memory (through /usr/bin/time) is measured on a journal of N/10
lines and of N lines: it does not grow with the journal. Standard library only.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GOAL = 2.0
HEADER = ("time,user,program,operation,number,name,type,balance,amount,old_name,old_type,"
          "old_balance\r\n")


def record(number, name, balance):
    name_bytes = name.encode()
    return (number.to_bytes(4, "little", signed=True) + name_bytes +
            bytes(50 - len(name_bytes)) + bytes(2) + balance.to_bytes(4, "little", signed=True) +
            b"S" + bytes(3))


def write_register(directory, lines, accounts):
    """A journal of `lines` lines: each account opened, then deposits and withdrawals in
    turn over all of them; and the store they leave."""
    balances = [0] * accounts
    with open(os.path.join(directory, "account.log"), "w", newline="") as journal:
        journal.write(HEADER)
        chunk = []
        for i in range(lines):
            k = i % accounts
            number = k + 1
            second = i // accounts
            stamp = f"2026-01-{1 + second // 86400 % 28:02d}T{second // 3600 % 24:02d}:" \
                    f"{second // 60 % 60:02d}:{second % 60:02d}Z"
            if i < accounts:
                balances[k] = 100
                chunk.append(f"{stamp},clerk,tallykeep,open,{number},Holder {number},S,100,,,,\r\n")
            else:
                amount = 1 + i % 97
                operation = "deposit" if (i // accounts) % 2 else "withdraw"
                balances[k] += amount if operation == "deposit" else -amount
                chunk.append(f"{stamp},clerk,tallykeep,{operation},{number},Holder {number},S,"
                             f"{balances[k]},{amount},,,\r\n")
            if len(chunk) >= 10000:
                journal.write("".join(chunk))
                chunk = []
        journal.write("".join(chunk))
    with open(os.path.join(directory, "account.dat"), "wb") as store:
        for k in range(accounts):
            store.write(record(k + 1, f"Holder {k + 1}", balances[k]))


def timed(argv, cwd):
    # Into a file, not /dev/null: GNU grep stops at its first match when its output is
    # /dev/null, even with -c.
    with open(os.path.join(cwd, "..", "out"), "wb") as sink:
        start = time.perf_counter()
        status = subprocess.run(argv, cwd=cwd, stdout=sink, stderr=sink).returncode
        elapsed = time.perf_counter() - start
    if status not in (0, 1):  # grep -c says 1 when nothing matched
        sys.exit(f"{' '.join(argv)} failed with status {status}")
    return elapsed


def peak_kib(argv, cwd):
    tool = shutil.which("time")
    if tool is None:
        return None
    with tempfile.NamedTemporaryFile() as peak:
        subprocess.run([tool, "-f", "%M", "-o", peak.name] + argv, cwd=cwd,
                       stdout=subprocess.DEVNULL, check=True)
        return int(open(peak.name).read().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--accounts", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "tallykeep"))
    grep = shutil.which("grep")
    number = str(args.accounts // 2)
    root = tempfile.mkdtemp(prefix="history-", dir=args.dir or args.build)
    try:
        small = os.path.join(root, "small")
        large = os.path.join(root, "large")
        os.makedirs(small)
        os.makedirs(large)
        write_register(small, args.lines // 10, args.accounts)
        write_register(large, args.lines, args.accounts)
        statement = [program, "--history", number]
        shown = subprocess.run(statement, cwd=large, capture_output=True, check=True).stdout
        rows = shown.count(b"\n") - 1
        if rows != args.lines // args.accounts:
            sys.exit(f"the statement has {rows} rows, not {args.lines // args.accounts}")
        jobs = {"history": statement, "grep -c": [grep, "-c", number, "account.log"]}
        times = {name: [] for name in jobs}
        names = list(jobs)
        for run in range(args.runs):
            order = names[run % 2:] + names[:run % 2]
            for name in order:
                times[name].append(timed(jobs[name], large))
        mine = statistics.median(times["history"]) * 1000
        bound = statistics.median(times["grep -c"]) * 1000
        print(f"{args.lines} journal lines, {args.accounts} accounts, account {number}: "
              f"{rows} rows")
        print(f"history {mine:.1f} ms, grep -c {bound:.1f} ms: {mine / bound:.2f}x (goal {GOAL}x)")
        peaks = [peak_kib(statement, d) for d in (small, large)]
        if peaks[0] is not None:
            print(f"peak RSS: {peaks[0] / 1024:.1f} MiB at {args.lines // 10} lines, "
                  f"{peaks[1] / 1024:.1f} MiB at {args.lines} lines")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
