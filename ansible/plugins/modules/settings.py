#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: settings
short_description: Apply settings to the radio interface board of a node
version_added: 1.2.0
description:
  - Applies settings to the ROIP interface / VOX controller board attached to the managed node,
    through C(roipvoxctl write) there.
  - The board is read first, and written only when one of the given values differs from what it
    holds, so a run that finds the board as wanted writes nothing and spares the board's memory.
  - A write takes about six seconds, then the board is read back to check that it kept every value.
  - Every value is checked before the port is opened; a bad value fails the host with
    roipvoxctl's message, and the board is not touched.
  - A board that does not answer, does not acknowledge or does not keep a value fails its host
    only; the other hosts of the play go on.
options:
  settings:
    description:
      - The values to apply, with the keys of a profile as C(roipvoxctl read --json) prints it
        (the same as the returned I(settings)).
      - A key left out, or holding null, keeps the board's value, with one exception. A value the
        board holds outside its range (as a board may after a firmware change) is limited to the
        range, and that counts as a change. So writing any other key, or I(force), also writes the
        limited value, and the module warns about it.
      - Values given as text, as C(-e) and templates give them, are converted (C("9") to 9,
        C("yes") to true). roipvoxctl checks the ranges before it opens the port.
    type: dict
    suboptions:
      sensitivity:
        description: VOX sensitivity, 5 to 25.
        type: int
      release_ms:
        description: VOX release time in milliseconds, 100 to 2000.
        type: int
      anti_loop_ms:
        description: Anti-loop delay in milliseconds, 0 to 500.
        type: int
      roger_beep:
        description: The roger beep.
        type: bool
      roger_tone:
        description: The roger beep's tone, 1 to 10.
        type: int
      wave:
        description: The wave mode.
        type: str
        choices: [full, half]
      debug:
        description: The board's debug output.
        type: bool
      beacon:
        description: The CW identifier beacon.
        type: bool
      callsign:
        description: The beacon's callsign, up to 6 printable ASCII characters, kept upper case.
        type: str
      beacon_interval_min:
        description: The beacon's interval in minutes, 10, 20, 30, 60 or 80.
        type: int
  src:
    description:
      - A profile file on the managed node, as C(roipvoxctl read --json) writes it, to apply
        instead of I(settings). One of the two is needed.
      - A value the board holds outside its range is written limited to the range, as with
        I(settings).
    type: path
  force:
    description:
      - Write even when every value is already what the board holds.
    type: bool
    default: false
  verify:
    description:
      - Read the board again after writing, and fail when it did not keep every value.
    type: bool
    default: true
extends_documentation_fragment:
  - roipvox.board.board
attributes:
  check_mode:
    description: Reads the board and reports what would change; nothing is written.
    support: full
  diff_mode:
    description: Shows the board's values before and after.
    support: full
notes:
  - The user the module runs as needs the board's port; on Debian serial ports belong to the
    C(dialout) group.
  - Only one roipvoxctl holds a port at a time; a port in use fails the host with exit status 3.
requirements:
  - roipvoxctl (the C(roipvoxctl) package) on the managed node
seealso:
  - module: roipvox.board.info
author:
  - The roipvox developers (!UNKNOWN)
'''

EXAMPLES = r'''
- name: Keep the network's policy, with each node's own callsign
  roipvox.board.settings:
    settings:
      sensitivity: 12
      roger_beep: true
      roger_tone: 3
      beacon: true
      beacon_interval_min: 30
      callsign: "{{ node_callsign }}"
    port: /dev/serial/by-id/usb-1a86_USB_Serial-if00-port0

- name: Restore a board from a backup kept on the node
  roipvox.board.settings:
    src: /etc/roipvox/board.json

- name: See what would change, writing nothing
  roipvox.board.settings:
    settings:
      sensitivity: 10
  check_mode: true
  diff: true
  register: planned
'''

RETURN = r'''
changes:
  description:
    - "One line per value that changed (or, in check mode, would change), as C(key: old -> new)."
    - A value the board held out of its range shows as the board held it.
  returned: success, and a failure after the settings were sent
  type: list
  elements: str
  sample: ['sensitivity: 5 -> 12', 'callsign: "" -> "PY2ABC"']
settings:
  description:
    - The board's values afterwards (in check mode, as they would be), keyed as in a profile.
    - A value the board announced but that has no name here is null.
    - On a failure after the settings were sent, what the board was read back to hold, when it
      could be read.
  returned: success, and a failure after the settings were sent
  type: dict
  sample:
    sensitivity: 12
    release_ms: 1200
    anti_loop_ms: 300
    roger_beep: true
    roger_tone: 3
    wave: full
    debug: false
    beacon: true
    callsign: PY2ABC
    beacon_interval_min: 30
rc:
  description:
    - roipvoxctl's exit status when it failed. 1, the board did not answer, acknowledge or keep
      the values, 2 a bad value or profile (nothing was opened), 3 the port could not be opened.
    - 127 when I(executable) is not on the node, 126 when it is there but cannot be run.
    - When the board was sent the settings before the failure (it did not acknowledge them or
      did not keep them), the task is changed as well as failed.
  returned: failure
  type: int
  sample: 2
'''

import json

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.roipvox.board.plugins.module_utils.roipvoxctl import COMMON_OPTIONS, run


# The keys of a profile; the ranges stay in roipvoxctl, whose messages name them.
SETTINGS_OPTIONS = dict(
    sensitivity=dict(type='int'),
    release_ms=dict(type='int'),
    anti_loop_ms=dict(type='int'),
    roger_beep=dict(type='bool'),
    roger_tone=dict(type='int'),
    wave=dict(type='str', choices=['full', 'half']),
    debug=dict(type='bool'),
    beacon=dict(type='bool'),
    callsign=dict(type='str'),
    beacon_interval_min=dict(type='int'),
)


def main():
    options = dict(
        settings=dict(type='dict', options=SETTINGS_OPTIONS),
        src=dict(type='path'),
        force=dict(type='bool', default=False),
        verify=dict(type='bool', default=True),
    )
    options.update(COMMON_OPTIONS)
    module = AnsibleModule(
        argument_spec=options,
        mutually_exclusive=[('settings', 'src')],
        supports_check_mode=True,
    )
    settings = module.params['settings']
    src = module.params['src']
    if src == '-':
        module.fail_json(msg='src: - would be the module\'s own input; give the values in settings instead')
    if settings is None and not src:
        module.fail_json(msg='one of settings or src is needed')

    # roipvoxctl checks the values itself, before it opens the port: its rules and messages are
    # the ones the operator knows from the command line.
    arguments = ['--from', src] if settings is None else ['--from', '-', '--from-name', 'settings']
    if module.params['force']:
        arguments.append('--force')
    if not module.params['verify']:
        arguments.append('--no-verify')
    if module.check_mode:
        arguments.append('--dry-run')
    given = None
    data = None
    if settings is not None:
        # A key left out comes as None here, and null keeps the board's value, as left out does.
        given = dict((key, value) for key, value in settings.items() if value is not None)
        data = json.dumps(given)
    outcome = run(module, 'write', arguments, data=data)

    changes = outcome.get('changes', [])
    if given is not None:
        for line in changes:
            key = line.split(':', 1)[0]
            if key not in given:
                module.warn('%s: the board held a value outside its range; it %s written limited to the range'
                            % (line, 'would be' if module.check_mode else 'was'))
    result = dict(changed=bool(outcome.get('written')), changes=changes, settings=outcome.get('after', {}))
    if module._diff:
        result['diff'] = dict(before=outcome.get('before', {}), after=outcome.get('after', {}))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
