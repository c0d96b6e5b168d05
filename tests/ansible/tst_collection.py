#!/usr/bin/env python3
# The Ansible collection as an operator uses it: built with ansible-galaxy, installed into a
# collections path of its own, and run by Debian's ansible-playbook against simulated boards on
# pseudo-terminals, three hosts at once (forks = 3), on a local connection and through a real sshd.
#
#   tst_collection.py --source TREE --version X.Y --roipvoxctl PATH --boardsim PATH [unittest options]

import argparse
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None

# The network's policy; each node adds its own callsign.
POLICY = {'sensitivity': 9, 'roger_tone': 3, 'beacon': True, 'beacon_interval_min': 30}
CALLSIGNS = ['PY2AA', 'PY2BB', 'PY2CC']
# What a board holding the policy announces, as a profile.
USUAL = {'sensitivity': 5, 'release_ms': 1200, 'anti_loop_ms': 300, 'roger_beep': False, 'roger_tone': 1,
         'wave': 'full', 'debug': False, 'beacon': False, 'callsign': '', 'beacon_interval_min': 10}

APPLY = '''
- hosts: boards
  gather_facts: false
  tasks:
    - name: the network's policy and the node's callsign
      roipvox.board.settings:
        settings: "{{ policy | combine({'callsign': callsign}) }}"
        port: "{{ board_port }}"
        executable: "{{ roipvoxctl }}"
    - name: read back
      roipvox.board.info:
        port: "{{ board_port }}"
        executable: "{{ roipvoxctl }}"
'''

# One settings task; settings_task() fills in its arguments.
SETTINGS_TASK = '''
- hosts: boards
  gather_facts: false
  tasks:
    - roipvox.board.settings: %s
'''

READ = '''
- hosts: boards
  gather_facts: false
  tasks:
    - roipvox.board.info:
        port: "{{ board_port }}"
        executable: "{{ roipvoxctl }}"
        timeout: 800
'''


# Ansible's core has no JSON output: this callback keeps every task's result per host, in order.
RECORDER = '''
import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'record'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super().__init__()
        self.tasks = []

    def v2_playbook_on_task_start(self, task, is_conditional):
        self.tasks.append({})

    def record(self, result, status):
        self.tasks[-1][result._host.get_name()] = dict(result._result, status=status)

    def v2_runner_on_ok(self, result):
        self.record(result, 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self.record(result, 'failed')

    def v2_runner_on_skipped(self, result):
        self.record(result, 'skipped')

    def v2_runner_on_unreachable(self, result):
        self.record(result, 'unreachable')

    def v2_playbook_on_stats(self, stats):
        with open(os.environ['ROIPVOX_RECORD'], 'w') as out:
            json.dump(self.tasks, out)
'''


def settings_task(arguments):
    """A play of one settings task with the given arguments, as YAML has them (None is null)."""
    arguments = dict({'port': '{{ board_port }}', 'executable': '{{ roipvoxctl }}'}, **arguments)
    return SETTINGS_TASK % json.dumps(arguments)


def python_of(program):
    """The interpreter a Debian program runs on (its #! line): the one that has Ansible."""
    with open(shutil.which(program)) as script:
        return script.readline()[2:].strip().split()[0]


def collection_version(project_version):
    """A collection's version has three numbers; the project's may have two."""
    numbers = project_version.split('.')
    return '.'.join(numbers + ['0'] * (3 - len(numbers)))


class Board:
    """A simulated board, started as its own program, logging each open of its port and every
    byte it hears."""

    def __init__(self, folder, name, *options):
        self.log = os.path.join(folder, name + '.log')
        self.process = subprocess.Popen([ARGS.boardsim, '--log', self.log, *options], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.port = self.process.stdout.readline().strip()
        if not self.port.startswith('/dev/'):
            raise RuntimeError('the simulated board did not start: %s' % self.stop())
        self.offset = 0

    def lines(self):
        with open(self.log) as log:
            return log.read().splitlines()

    def mark(self):
        """From here on, opens() and heard() count."""
        self.offset = len(self.lines())

    def opens(self):
        return self.lines()[self.offset:].count('open')

    def heard(self):
        return b''.join(bytes.fromhex(line.split()[1]) for line in self.lines()[self.offset:]
                        if line.startswith('heard '))

    def stop(self):
        """Ends the board by its PID; returns what it said on standard error."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        _, err = self.process.communicate(timeout=30)
        return err


class Sshd:
    """Debian's sshd on 127.0.0.1, on a free port, with keys made here, for the current user."""

    def __init__(self, folder):
        self.folder = folder
        self.key = os.path.join(folder, 'id_ed25519')
        host_key = os.path.join(folder, 'host_ed25519')
        for path in (self.key, host_key):
            subprocess.run(['ssh-keygen', '-q', '-t', 'ed25519', '-N', '', '-f', path], check=True)
        shutil.copy(self.key + '.pub', os.path.join(folder, 'authorized_keys'))
        with socket.socket() as probe:
            probe.bind(('127.0.0.1', 0))
            self.port = probe.getsockname()[1]
        config = os.path.join(folder, 'sshd_config')
        with open(config, 'w') as out:
            out.write('\n'.join([
                'ListenAddress 127.0.0.1:%d' % self.port,
                'HostKey %s' % host_key,
                'PidFile none',
                'AuthorizedKeysFile %s' % os.path.join(folder, 'authorized_keys'),
                'PubkeyAuthentication yes',
                'PasswordAuthentication no',
                'KbdInteractiveAuthentication no',
                'PermitRootLogin prohibit-password',
                'UsePAM no',
                # The keys sit in a temporary folder under /tmp, which anyone may write to.
                'StrictModes no',
                'Subsystem sftp internal-sftp',
                '']))
        # sshd started as root wants its privilege separation folder, which a service would make.
        if os.geteuid() == 0:
            os.makedirs('/run/sshd', mode=0o755, exist_ok=True)
        self.log = open(os.path.join(folder, 'sshd.log'), 'w+')
        self.process = subprocess.Popen([shutil.which('sshd', path='/usr/sbin:/usr/bin:/sbin:/bin'), '-D', '-e',
                                         '-f', config], stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while True:
            if self.process.poll() is not None:
                raise RuntimeError('sshd ended: %s' % self.said())
            try:
                socket.create_connection(('127.0.0.1', self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError('sshd does not listen: %s' % self.said())
                time.sleep(0.05)

    def said(self):
        self.log.seek(0)
        return self.log.read()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.log.close()


class Collection(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='roipvox-ansible-')
        cls.python = python_of('ansible-playbook')
        cls.env = dict(os.environ)
        # Nothing of this machine's Ansible set-up, nor of the user's: a config of our own, our
        # collections path only, temporary folders in the scratch folder.
        config = os.path.join(cls.scratch, 'ansible.cfg')
        with open(config, 'w') as out:
            out.write('\n'.join([
                '[defaults]',
                'forks = 3',
                'collections_path = %s' % os.path.join(cls.scratch, 'collections'),
                'collections_scan_sys_path = false',
                'interpreter_python = %s' % cls.python,
                'local_tmp = %s' % os.path.join(cls.scratch, 'local-tmp'),
                'remote_tmp = %s' % os.path.join(cls.scratch, 'remote-tmp'),
                'host_key_checking = false',
                'retry_files_enabled = false',
                'nocolor = true',
                'callback_plugins = %s' % os.path.join(cls.scratch, 'callback_plugins'),
                'callbacks_enabled = record',
                '[ssh_connection]',
                # No master connection left behind when the play ends; nobody's ssh config.
                'ssh_args = -F /dev/null -o ControlMaster=no -o UserKnownHostsFile=/dev/null',
                '']))
        os.mkdir(os.path.join(cls.scratch, 'callback_plugins'))
        with open(os.path.join(cls.scratch, 'callback_plugins', 'record.py'), 'w') as out:
            out.write(RECORDER)
        for name in list(cls.env):
            if name.startswith('ANSIBLE_'):
                del cls.env[name]
        cls.env.update(ANSIBLE_CONFIG=config, HOME=cls.scratch, LC_ALL='C.UTF-8')

        version = collection_version(ARGS.version)
        built = subprocess.run(['ansible-galaxy', 'collection', 'build', os.path.join(ARGS.source, 'ansible'),
                                '--output-path', cls.scratch], env=cls.env, capture_output=True, text=True)
        if built.returncode != 0:
            raise RuntimeError(built.stdout + built.stderr)
        cls.tarball = os.path.join(cls.scratch, 'roipvox-board-%s.tar.gz' % version)
        installed = subprocess.run(['ansible-galaxy', 'collection', 'install', cls.tarball, '-p',
                                    os.path.join(cls.scratch, 'collections')], env=cls.env, capture_output=True,
                                   text=True)
        if installed.returncode != 0:
            raise RuntimeError(installed.stdout + installed.stderr)
        cls.installed = os.path.join(cls.scratch, 'collections', 'ansible_collections', 'roipvox', 'board')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=self.scratch)

    def boards(self, *silent, options=((), (), ())):
        """Three boards as they come, the given ones never announcing, each with its boardsim options."""
        made = []
        for number in range(len(options)):
            board = Board(self.folder, 'board%d' % (number + 1), *(['--silent'] if number in silent else []),
                          *options[number])
            made.append(board)
            self.addCleanup(lambda board=board: self.assertEqual(board.stop(), ''))
        return made

    def inventory(self, boards, **connection):
        hosts = {}
        for number, board in enumerate(boards):
            hosts['board%d' % (number + 1)] = dict(connection or {'ansible_connection': 'local'},
                                                   board_port=board.port, callsign=CALLSIGNS[number])
        path = os.path.join(self.folder, 'inventory.json')
        with open(path, 'w') as out:
            json.dump({'boards': {'hosts': hosts}}, out)
        return path

    def play(self, inventory, playbook, *options, policy=POLICY):
        """Runs the play; returns its exit status, its output and each task's result per host."""
        path = os.path.join(self.folder, 'play.yml')
        with open(path, 'w') as out:
            out.write(playbook)
        record = os.path.join(self.folder, 'results.json')
        extra = json.dumps({'policy': policy, 'roipvoxctl': ARGS.roipvoxctl})
        ran = subprocess.run(['ansible-playbook', '-i', inventory, '-e', extra, path, *options],
                             env=dict(self.env, ROIPVOX_RECORD=record), capture_output=True, text=True, timeout=300)
        output = ran.stdout + ran.stderr
        self.assertTrue(os.path.exists(record), output)
        with open(record) as results:
            return ran.returncode, output, json.load(results)

    def test_fleet_once_then_nothing_to_do(self):
        boards = self.boards()
        inventory = self.inventory(boards)

        rc, output, results = self.play(inventory, APPLY)
        self.assertEqual(rc, 0, output)
        applied, read = results
        for number, board in enumerate(boards):
            host = 'board%d' % (number + 1)
            self.assertTrue(applied[host]['changed'], host)
            self.assertEqual(board.heard(), b'*0912003000210' + b'1 ' + CALLSIGNS[number].encode() + b'2', host)
            wanted = dict(USUAL, **POLICY, callsign=CALLSIGNS[number])
            self.assertEqual(applied[host]['settings'], wanted, host)
            self.assertEqual(read[host]['settings'], wanted, host)
            self.assertFalse(read[host]['changed'], host)
        self.assertEqual(applied['board1']['changes'], ['sensitivity: 5 -> 9', 'roger_tone: 1 -> 3',
                                                        'beacon: off -> on', 'callsign: "" -> "PY2AA"',
                                                        'beacon_interval_min: 10 -> 30'])

        for board in boards:
            board.mark()
        rc, output, results = self.play(inventory, APPLY)
        self.assertEqual(rc, 0, output)
        for number, board in enumerate(boards):
            host = 'board%d' % (number + 1)
            self.assertFalse(results[0][host]['changed'], host)
            self.assertEqual(results[0][host]['changes'], [], host)
            self.assertGreater(board.opens(), 0, host)  # it was read
            self.assertEqual(board.heard(), b'', host)  # and never woken

    def test_values_given_as_text_are_converted(self):
        """-e and templates give text; the board gets the numbers and flags it stands for."""
        boards = self.boards()
        as_text = {'sensitivity': '9', 'roger_tone': '3', 'beacon': 'yes', 'beacon_interval_min': '30',
                   'wave': 'full', 'debug': None}
        rc, output, results = self.play(self.inventory(boards), APPLY, policy=as_text)
        self.assertEqual(rc, 0, output)
        for number, board in enumerate(boards):
            host = 'board%d' % (number + 1)
            self.assertTrue(results[0][host]['changed'], host)
            self.assertEqual(board.heard(), b'*0912003000210' + b'1 ' + CALLSIGNS[number].encode() + b'2', host)

    def test_check_mode_shows_the_difference_and_writes_nothing(self):
        boards = self.boards()
        rc, output, _ = self.play(self.inventory(boards), APPLY, '--check', '--diff')
        self.assertEqual(rc, 0, output)
        for number in range(3):
            self.assertRegex(output, r'board%d\s+: ok=2\s+changed=1\s' % (number + 1))
            self.assertIn('+    "callsign": "%s",' % CALLSIGNS[number], output)
        for line in ('-    "sensitivity": 5,', '+    "sensitivity": 9,', '-    "beacon": false,',
                     '+    "beacon": true,'):
            self.assertIn(line, output)
        for board in boards:
            self.assertGreater(board.opens(), 0)
            self.assertEqual(board.heard(), b'')

    def test_a_silent_board_fails_its_host_only(self):
        boards = self.boards(1)
        rc, output, results = self.play(self.inventory(boards), APPLY)
        self.assertEqual(rc, 2, output)  # some host failed
        applied, read = results
        self.assertEqual(applied['board2']['status'], 'failed')
        self.assertEqual(applied['board2']['rc'], 1)
        self.assertIn('did not announce its settings', applied['board2']['msg'])
        self.assertIn('Nothing was written.', applied['board2']['msg'])
        self.assertEqual(sorted(read), ['board1', 'board3'])  # the others went on to the next task
        for host, board in (('board1', boards[0]), ('board3', boards[2])):
            self.assertTrue(applied[host]['changed'], host)
            self.assertEqual(read[host]['settings']['sensitivity'], 9, host)
            self.assertTrue(board.heard().startswith(b'*0912003000210'), host)
        self.assertEqual(boards[1].heard(), b'')

        rc, output, results = self.play(self.inventory(boards), READ)
        self.assertEqual(rc, 2, output)
        self.assertEqual(results[0]['board2']['rc'], 1)
        self.assertIn('did not announce its settings within 800 ms', results[0]['board2']['msg'])
        self.assertEqual(results[0]['board1']['settings']['sensitivity'], 9)

    def test_a_bad_value_fails_before_any_port_is_opened(self):
        boards = self.boards()
        not_executable = os.path.join(self.folder, 'roipvoxctl')
        with open(not_executable, 'w') as out:
            out.write('#!/bin/sh\n')
        # The message, and roipvoxctl's exit status or what stands for it (None: Ansible's own check).
        for task, message, status in (
                ({'settings': {'sensitivity': 30}}, 'settings: sensitivity: 30 is out of range (5 to 25)', 2),
                ({'settings': {'volume': 3}}, 'settings.volume', None),
                ({'settings': {'wave': 'FULL'}}, 'full, half', None),
                ({'settings': None}, 'one of settings or src is needed', None),
                ({'src': ''}, 'one of settings or src is needed', None),
                ({'src': '-'}, "src: - would be the module's own input", None),
                ({'src': os.path.join(self.folder, 'none.json')}, '--from: cannot read', 2),
                ({'settings': {'sensitivity': 9}, 'executable': not_executable},
                 '%s: not an executable file on the node' % not_executable, 126),
                ({'settings': {'sensitivity': 9}, 'executable': not_executable + '.missing'},
                 '%s.missing: no such program on the node' % not_executable, 127)):
            with self.subTest(task=task):
                rc, output, results = self.play(self.inventory(boards), settings_task(task))
                self.assertEqual(rc, 2, output)
                for host in ('board1', 'board2', 'board3'):
                    self.assertEqual(results[0][host]['status'], 'failed', host)
                    self.assertEqual(results[0][host].get('rc'), status, host)
                    self.assertIn(message, results[0][host]['msg'], host)
                    if status is not None:
                        self.assertTrue(results[0][host]['msg'].startswith(message), host)
                for board in boards:
                    self.assertEqual(board.opens(), 0)

    def test_a_board_changed_by_a_failed_write_is_changed(self):
        """A write the board took but did not acknowledge, and a board holding a value out of range
        that another value's write changes too."""
        boards = self.boards(options=(['--ack', ''], ['--settings', '3012003000010']))
        rc, output, results = self.play(self.inventory(boards), settings_task({'settings': {'roger_tone': 3}}))
        self.assertEqual(rc, 2, output)
        unacknowledged, limited = results[0]['board1'], results[0]['board2']
        self.assertEqual(unacknowledged['status'], 'failed')
        self.assertTrue(unacknowledged['changed'])
        self.assertEqual(unacknowledged['rc'], 1)
        self.assertIn('did not acknowledge', unacknowledged['msg'])
        self.assertEqual(unacknowledged['changes'], ['roger_tone: 1 -> 3'])
        self.assertEqual(boards[0].heard(), b'*0512003000210')  # and no beacon

        self.assertEqual(limited['status'], 'ok')
        self.assertEqual(limited['changes'], ['sensitivity: 30 -> 25', 'roger_tone: 1 -> 3'], limited)
        self.assertEqual(limited['settings']['sensitivity'], 25)
        self.assertEqual(len(limited['warnings']), 1, limited['warnings'])
        self.assertIn('sensitivity: 30 -> 25: the board held a value outside its range', limited['warnings'][0])

    def test_a_write_stopped_before_its_check_is_changed(self):
        """roipvoxctl ended by SIGTERM (143) once the board took the values, before reading it back:
        the board changed, and the host failed. A stand-in prints what roipvoxctl prints then."""
        boards = self.boards()
        stand_in = os.path.join(self.folder, 'stopped-roipvoxctl')
        said = {'before': USUAL, 'changes': ['sensitivity: 5 -> 9'], 'written': True}
        with open(stand_in, 'w') as out:
            out.write("#!/bin/sh\ncat > /dev/null\necho '%s'\n"
                      "echo 'The write finished; stopped before reading the board back to check it.' >&2\n"
                      "exit 143\n" % json.dumps(said))
        os.chmod(stand_in, 0o755)
        rc, output, results = self.play(self.inventory(boards),
                                        settings_task({'settings': {'sensitivity': 9}, 'executable': stand_in}))
        self.assertEqual(rc, 2, output)
        for host in ('board1', 'board2', 'board3'):
            stopped = results[0][host]
            self.assertEqual(stopped['status'], 'failed', host)
            self.assertTrue(stopped['changed'], host)
            self.assertEqual(stopped['rc'], 143, host)
            self.assertEqual(stopped['changes'], ['sensitivity: 5 -> 9'], host)
            self.assertIn('stopped before reading the board back', stopped['msg'], host)

    def test_through_sshd(self):
        sshd = Sshd(self.folder)
        self.addCleanup(sshd.stop)
        boards = self.boards()
        inventory = self.inventory(boards, ansible_connection='ssh', ansible_host='127.0.0.1',
                                   ansible_port=sshd.port, ansible_user=pwd.getpwuid(os.getuid()).pw_name,
                                   ansible_ssh_private_key_file=sshd.key)
        rc, output, results = self.play(inventory, APPLY)
        self.assertEqual(rc, 0, output + sshd.said())
        # Each host's tasks came in through this sshd, with the key made here.
        self.assertGreaterEqual(sshd.said().count('Accepted publickey for '), 3, sshd.said())
        for number, board in enumerate(boards):
            host = 'board%d' % (number + 1)
            self.assertTrue(results[0][host]['changed'], host)
            self.assertEqual(results[1][host]['settings'], dict(USUAL, **POLICY, callsign=CALLSIGNS[number]))
            self.assertEqual(board.heard(), b'*0912003000210' + b'1 ' + CALLSIGNS[number].encode() + b'2', host)

    def test_modules_document_themselves(self):
        """ansible-test's own validate-modules checker, on Debian's Python: the documentation
        against the options each module declares. ansible-test itself would first install its pinned
        requirements into a virtual environment from the Python package index."""
        modules = ['plugins/modules/info.py', 'plugins/modules/settings.py']
        validator = os.path.join(os.path.dirname(subprocess.run(
            [self.python, '-c', 'import ansible_test; print(ansible_test.__file__)'], capture_output=True,
            text=True, check=True).stdout.strip()), '_util', 'controller', 'sanity', 'validate-modules', 'validate.py')
        env = dict(self.env, PYTHONPATH=os.path.join(self.scratch, 'collections'))
        # '--arg' (its option's shortest unambiguous form) also checks each module's declared options
        # against the documentation.
        ran = subprocess.run([self.python, validator, '--format', 'json', '--arg', '--collection',
                              'ansible_collections/roipvox/board', '--collection-version',
                              collection_version(ARGS.version), *modules], cwd=self.installed, env=env,
                             capture_output=True, text=True)
        self.assertIn(ran.returncode, (0, 3), ran.stderr)
        self.assertEqual(ran.stderr, '')
        with open(os.path.join(self.installed, 'tests', 'sanity', 'ignore-2.14.txt')) as ignores:
            ignored = {tuple(line.split()) for line in ignores if line.strip()}
        found = json.loads(ran.stdout)
        self.assertEqual(sorted(found), modules)  # both were looked at
        errors = ['%s: %s %s' % (path, error['code'], error['msg']) for path, report in found.items()
                  for error in report['errors'] if (path, 'validate-modules:' + error['code']) not in ignored]
        self.assertEqual(errors, [])
        for module in ('info', 'settings'):
            shown = subprocess.run(['ansible-doc', 'roipvox.board.' + module], env=self.env, capture_output=True,
                                   text=True)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            self.assertIn('EXAMPLES:', shown.stdout)
            self.assertIn('RETURN VALUES:', shown.stdout)
        example = os.path.join(ARGS.source, 'ansible', 'examples')
        checked = subprocess.run(['ansible-playbook', '--syntax-check', '-i', os.path.join(example, 'inventory.yml'),
                                  os.path.join(example, 'site.yml')], env=self.env, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    for option in ('--source', '--version', '--roipvoxctl', '--boardsim'):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ('source', 'roipvoxctl', 'boardsim'):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
