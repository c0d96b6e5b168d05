#!/usr/bin/env python3
"""Wall time of one Ansible play that changes every board of a fleet of simulated boards, at
forks = 12, for 1, 3, 6 and 12 boards; the sizes taken in turns, RUNS times each. Prints JSON:
{"forks": 12, "runs": RUNS, "seconds": {"1": median, "3": ..., ...}}.

    fleet.py BUILD    (BUILD holds cli/roipvoxctl and tools/boardsim)
"""
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SIZES = (1, 3, 6, 12)
FORKS = 12
RUNS = 3

PLAY = """
- hosts: boards
  gather_facts: false
  tasks:
    - roipvox.board.settings:
        settings: {sensitivity: 9, roger_tone: 3, beacon: true, beacon_interval_min: 30, callsign: PY2AA}
        port: "{{ board_port }}"
        executable: "%s"
""" % os.path.join(BUILD, "cli", "roipvoxctl")


def python_of(program):
    with open(shutil.which(program)) as script:
        return script.readline()[2:].strip().split()[0]


def main():
    scratch = tempfile.mkdtemp(prefix="roipvox-fleet-bench-")
    try:
        config = os.path.join(scratch, "ansible.cfg")
        with open(config, "w") as out:
            out.write("[defaults]\nforks = %d\ncollections_path = %s\ncollections_scan_sys_path = false\n"
                      "interpreter_python = %s\nlocal_tmp = %s\nremote_tmp = %s\nretry_files_enabled = false\n"
                      % (FORKS, os.path.join(scratch, "collections"), python_of("ansible-playbook"),
                         os.path.join(scratch, "local-tmp"), os.path.join(scratch, "remote-tmp")))
        env = {k: v for k, v in os.environ.items() if not k.startswith("ANSIBLE_")}
        env.update(ANSIBLE_CONFIG=config, HOME=scratch, LC_ALL="C.UTF-8")
        subprocess.run(["ansible-galaxy", "collection", "build", os.path.join(SOURCE, "ansible"), "--output-path",
                        scratch], env=env, check=True, capture_output=True)
        tarball = [name for name in os.listdir(scratch) if name.endswith(".tar.gz")][0]
        subprocess.run(["ansible-galaxy", "collection", "install", os.path.join(scratch, tarball), "-p",
                        os.path.join(scratch, "collections")], env=env, check=True, capture_output=True)
        play = os.path.join(scratch, "play.yml")
        with open(play, "w") as out:
            out.write(PLAY)

        seconds = {size: [] for size in SIZES}
        for _ in range(RUNS):
            for size in SIZES:
                # Fresh boards, so that every board of every play takes a whole write.
                boards = [subprocess.Popen([os.path.join(BUILD, "tools", "boardsim")], stdout=subprocess.PIPE,
                                           text=True) for _ in range(size)]
                try:
                    hosts = {"board%d" % i: {"ansible_connection": "local",
                                             "board_port": board.stdout.readline().strip()}
                             for i, board in enumerate(boards)}
                    inventory = os.path.join(scratch, "inventory.json")
                    with open(inventory, "w") as out:
                        json.dump({"boards": {"hosts": hosts}}, out)
                    start = time.monotonic()
                    ran = subprocess.run(["ansible-playbook", "-i", inventory, play], env=env, capture_output=True,
                                         text=True)
                    elapsed = time.monotonic() - start
                    if ran.returncode != 0 or len(re.findall(r"changed=1\s", ran.stdout)) != size:
                        raise RuntimeError(ran.stdout + ran.stderr)
                    seconds[size].append(elapsed)
                finally:
                    for board in boards:
                        board.send_signal(signal.SIGTERM)
                        board.wait()
        print(json.dumps({"forks": FORKS, "runs": RUNS,
                          "seconds": {str(size): statistics.median(times) for size, times in seconds.items()}}))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
