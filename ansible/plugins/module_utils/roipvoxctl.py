# -*- coding: utf-8 -*-
# What both modules share: finding roipvoxctl on the node, running it, and turning its exit status
# and its JSON into a module's result.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

# The options every module takes to reach the board.
COMMON_OPTIONS = dict(
    port=dict(type='str'),
    executable=dict(type='str', default='roipvoxctl'),
)


# A program that cannot be run fails as a shell says so: 127 not found, 126 found but not executable.
NOT_FOUND = 127
NOT_EXECUTABLE = 126


def _program(module):
    executable = module.params['executable']
    if os.sep in executable:
        if not os.path.exists(executable):
            module.fail_json(msg='%s: no such program on the node' % executable, rc=NOT_FOUND)
        if not os.path.isfile(executable) or not os.access(executable, os.X_OK):
            module.fail_json(msg='%s: not an executable file on the node' % executable, rc=NOT_EXECUTABLE)
        return executable
    found = module.get_bin_path(executable)
    if not found:
        module.fail_json(msg='%s: not found on the node; install the roipvoxctl package there' % executable,
                         rc=NOT_FOUND)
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
    result = _object(out)
    if rc != 0:
        message = err.strip() or '%s %s ended with exit status %d' % (command[0], verb, rc)
        failure = dict(msg=message, rc=rc, stdout=out, stderr=err, cmd=command)
        # A write that failed after the settings text went out still says so: the board may
        # hold the new values.
        if result and result.get('written') is True:
            failure.update(changed=True, changes=result.get('changes', []))
            if 'after' in result:
                failure['settings'] = result['after']
        module.fail_json(**failure)
    if result is None:
        module.fail_json(msg='%s %s printed no JSON object; is roipvoxctl older than this collection?'
                         % (command[0], verb), rc=rc, stdout=out, stderr=err, cmd=command)
    # Under -q, anything said on success is a warning (a value the board holds out of range).
    for line in err.splitlines():
        if line.strip():
            module.warn(line.strip())
    return result


def _object(out):
    try:
        result = json.loads(out)
    except ValueError:
        return None
    return result if isinstance(result, dict) else None
