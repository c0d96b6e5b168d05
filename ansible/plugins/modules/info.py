#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: info
short_description: Read the settings of the radio interface board of a node
version_added: 1.2.0
description:
  - Reads the settings that the ROIP interface / VOX controller board attached to the managed node
    announces, through C(roipvoxctl read) there. Nothing is written to the board.
  - A board that does not answer fails its host only.
options:
  timeout:
    description:
      - How long to wait for the board's announcement, in milliseconds, as C(roipvoxctl read --timeout)
        takes it (1 to 600000). The read ends as soon as the announcement is complete.
      - Without it, roipvoxctl's own default (2.5 seconds).
    type: int
extends_documentation_fragment:
  - roipvox.board.board
attributes:
  check_mode:
    description: Reads the board as in a normal run; it never writes.
    support: full
  diff_mode:
    description: Nothing changes, so there is no difference to show.
    support: none
notes:
  - A value the board holds outside its range is returned limited to the range, as the roipvox
    window shows it, with a warning naming what the board announced.
requirements:
  - roipvoxctl (the C(roipvoxctl) package) on the managed node
seealso:
  - module: roipvox.board.settings
author:
  - The roipvox developers (!UNKNOWN)
'''

EXAMPLES = r'''
- name: Read each node's board
  roipvox.board.info:
    port: /dev/serial/by-id/usb-1a86_USB_Serial-if00-port0
  register: board

- name: Show the callsigns of the network
  ansible.builtin.debug:
    msg: "{{ inventory_hostname }}: {{ board.settings.callsign }}"
'''

RETURN = r'''
settings:
  description:
    - The board's values, keyed as in a profile (C(roipvoxctl read --json)); a value the board
      announced but that has no name here is null.
  returned: success
  type: dict
  sample:
    sensitivity: 5
    release_ms: 1200
    anti_loop_ms: 300
    roger_beep: false
    roger_tone: 1
    wave: full
    debug: false
    beacon: false
    callsign: ""
    beacon_interval_min: 10
rc:
  description:
    - roipvoxctl's exit status when it failed. 1, the board did not answer, 2 a bad I(timeout),
      3 the port could not be opened.
    - 127 when I(executable) is not on the node, 126 when it is there but cannot be run.
  returned: failure
  type: int
  sample: 1
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.roipvox.board.plugins.module_utils.roipvoxctl import COMMON_OPTIONS, run


def main():
    options = dict(timeout=dict(type='int'))
    options.update(COMMON_OPTIONS)
    module = AnsibleModule(argument_spec=options, supports_check_mode=True)
    timeout = module.params['timeout']
    profile = run(module, 'read', [] if timeout is None else ['--timeout', str(timeout)])
    # "format" describes a profile file, not the board.
    profile.pop('format', None)
    module.exit_json(changed=False, settings=profile)


if __name__ == '__main__':
    main()
