# gdb commands for the firmware's tasks. Every task runs as a context of its own on the CPU
# thread ("ctpfw-cpu"), so gdb's own thread list shows none of them.
#
#   (gdb) source tools/gdb/ctpfw.py
#   (gdb) ctpfw-tasks           every task: name, state, priority, scheduled count, stack
#   (gdb) ctpfw-bt NAME         the backtrace of task NAME (running or waiting)
#
# ctpfw-bt shows a waiting task's stack by giving the CPU thread, for the length of the
# backtrace, the registers the task's context saved when it gave up the CPU (x86-64), and
# puts them back afterwards. It needs a live process (not a core file).

import gdb

STATES = {0: "READY", 1: "PURE_SUSPEND", 2: "SLEEP", 3: "QUEUE", 4: "SEMAPHORE", 5: "EVENT",
          6: "PARTITION", 7: "MEMORY", 8: "FINISHED", 9: "TERMINATED", 10: "IN_HOST"}

# Where Boost.Context's x86-64 fcontext keeps the registers it saves, from the saved pointer.
SAVED = [("r12", 8), ("r13", 16), ("r14", 24), ("r15", 32), ("rbx", 40), ("rbp", 48)]
SAVED_PC = 56
SAVED_SP = 64


def kernel():
    # ker()'s static pointer, which the debug information may give without its type.
    return gdb.parse_and_eval("*(Kernel**)&'ker()::k'").dereference()


def tasks():
    k = kernel()
    created = k["created"]["_M_elems"][0]  # KerKind::Task
    start = created["_M_impl"]["_M_start"]
    finish = created["_M_impl"]["_M_finish"]
    task_type = gdb.lookup_type("KerTask").pointer()
    count = int(finish - start)
    return [start[i].cast(task_type) for i in range(count)]


def task_name(t):
    return t["name"].string()


def running_task():
    k = kernel()
    if str(k["running"]).endswith("Task"):
        return int(k["task"])
    return 0


def cpu_thread():
    for thread in gdb.selected_inferior().threads():
        if thread.name == "ctpfw-cpu":
            return thread
    return None


class Tasks(gdb.Command):
    """List the firmware's tasks: ctpfw-tasks"""

    def __init__(self):
        super().__init__("ctpfw-tasks", gdb.COMMAND_DATA)

    def invoke(self, arg, from_tty):
        now = running_task()
        print("%-9s %-13s %4s %10s  %s" % ("name", "state", "prio", "scheduled", "stack"))
        for t in tasks():
            context = t["context"]
            if int(context) == 0:
                stack = "(none)"
            else:
                c = context.dereference()
                low = int(c["stack"])
                stack = "0x%x-0x%x" % (low, low + int(c["stack_bytes"]))
                if int(t) != now and bool(c["started"]):
                    stack += " sp=0x%x" % (int(c["saved"]) + SAVED_SP)
            state = "RUNNING" if int(t) == now else STATES.get(int(t["state"]), str(t["state"]))
            print("%-9s %-13s %4d %10d  %s" % (task_name(t), state, int(t["priority"]),
                                              int(t["scheduled_count"]), stack))


class TaskBacktrace(gdb.Command):
    """Backtrace of one firmware task: ctpfw-bt NAME"""

    def __init__(self):
        super().__init__("ctpfw-bt", gdb.COMMAND_STACK)

    def invoke(self, arg, from_tty):
        name = arg.strip()
        found = [t for t in tasks() if task_name(t).rstrip() == name.rstrip()]
        if not found:
            raise gdb.GdbError("no task named %r" % name)
        t = found[0]
        cpu = cpu_thread()
        if cpu is None:
            raise gdb.GdbError("no CPU thread (ctpfw-cpu): has the kernel started?")
        cpu.switch()
        gdb.execute("frame 0", to_string=True)
        if int(t) == running_task():
            gdb.execute("bt")
            return
        context = t["context"]
        if int(context) == 0 or not bool(context.dereference()["started"]):
            raise gdb.GdbError("task %r has no stack to show (never ran, or ended)" % name)
        saved = int(context.dereference()["saved"])
        word = gdb.lookup_type("unsigned long").pointer()

        def at(offset):
            return int(gdb.Value(saved + offset).cast(word).dereference())

        names = [r for r, _ in SAVED] + ["rip", "rsp"]
        kept = {r: int(gdb.parse_and_eval("$" + r)) for r in names}
        try:
            for r, offset in SAVED:
                gdb.execute("set $%s = %d" % (r, at(offset)), to_string=True)
            gdb.execute("set $rsp = %d" % (saved + SAVED_SP), to_string=True)
            gdb.execute("set $rip = %d" % at(SAVED_PC), to_string=True)
            gdb.execute("bt")
        finally:
            for r in names:
                gdb.execute("set $%s = %d" % (r, kept[r]), to_string=True)


Tasks()
TaskBacktrace()
