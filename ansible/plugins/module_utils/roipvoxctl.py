# -*- coding: utf-8 -*-
# What both modules share: finding roipvoxctl on the node, running it, and turning its exit status
# and its JSON into a module's result.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

# The options every module takes to reach the board.
COMMON_ARGUMENT_SPEC = dict(
    port=dict(type='str'),
    executable=dict(type='str', default='roipvoxctl'),
)


def _program(module):
    executable = module.params['executable']
    if os.sep in executable:
        if os.path.isfile(executable) and os.access(executable, os.X_OK):
            return executable
        module.fail_json(msg='%s: no such program on the node' % executable)
    found = module.get_bin_path(executable)
    if not found:
        module.fail_json(msg='%s: not found on the node; install the roipvoxctl package there' % executable)
    return found


def run(module, verb, arguments, data=None):
    """Runs roipvoxctl VERB with -q and --json; returns what it printed, parsed.

    A failure ends the module with roipvoxctl's own message and exit status (1: the board,
    2: a bad value or profile, nothing opened, 3: the port), and fails this host only.
    """
    command = [_program(module), verb, '-q', '--json']
    if module.params['port'] is not None:
        command += ['-p', module.params['port']]
    command += arguments
    # Its messages are English in every locale; a UTF-8 one keeps a callsign's bytes as they are.
    rc, out, err = module.run_command(command, data=data, environ_update=dict(LC_ALL='C.UTF-8'))
    if rc != 0:
        module.fail_json(msg=err.strip() or '%s %s ended with exit status %d' % (command[0], verb, rc),
                         rc=rc, stdout=out, stderr=err, cmd=command)
    try:
        result = json.loads(out)
    except ValueError:
        result = None
    if not isinstance(result, dict):
        module.fail_json(msg='%s %s printed no JSON object; is roipvoxctl older than this collection?'
                         % (command[0], verb), rc=rc, stdout=out, stderr=err, cmd=command)
    # Under -q, anything said on success is a warning (a value the board holds out of range).
    for line in err.splitlines():
        if line.strip():
            module.warn(line.strip())
    return result
