#!/usr/bin/env python3
"""Writes the action-stream golden fixtures (NAME.bin) and their manifest (cases.txt), byte by byte from the
format's definition, so they check the reader and writer independently of either."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def i64(v): return struct.pack('<q', v)
def f64(v): return struct.pack('<d', v)
def byte(v): return bytes([v])
def text(s): b = s.encode('utf-8'); return u32(len(b)) + b
def ident(s): return byte(2) + text(s)
def ident_def(i, s): return byte(3) + u32(i) + text(s)
def ident_ref(i): return byte(1) + u32(i)

HEAD = i32(1)
def desc(cls, entries): return byte(0) + ident(cls) + u32(len(entries)) + b''.join(ident(k) + v for k, v in entries)
def string(s): return byte(7) + ident(s)
def integer(v): return byte(3) + i32(v)
def double(v): return byte(5) + f64(v)

# name, mode, JavaScript source (rw only), expected (JSON after reading, or the error text), bytes
# mode rw: writing the source gives exactly the bytes, reading the bytes gives the JSON
# mode r: reading gives the JSON; mode err: reading fails with the text
CASES = [
    ('descriptor_class_only', 'rw', "({_obj: 'x'})", '{"_obj":"x"}', HEAD + desc('x', [])),
    ('descriptor_empty', 'rw', '({})', '{}', HEAD + desc('null', [])),
    ('descriptor_values', 'rw',
     "({_obj: 'cls', i: -2, d: 2.5, b: true, s: 't\\u00e9', n: null, l: [1, 'a'], e: {_enum: 'ty', _value: 'va'}, "
     "u: {_unit: '#Pxl', _value: 3}, p: {_path: '/tmp/a b'}, c: {_class: 'Lyr'}, big: 3000000000, o: {k: 1}})",
     '{"_obj":"cls","i":-2,"d":2.5,"b":true,"s":"t\u00e9","n":null,"l":[1,"a"],"e":{"_enum":"ty","_value":"va"},'
     '"u":{"_unit":"#Pxl","_value":3},"p":{"_path":"/tmp/a b"},"c":{"_class":"Lyr"},"big":3000000000,'
     '"o":{"k":1}}',
     HEAD + desc('cls', [
         ('i', integer(-2)), ('d', double(2.5)), ('b', byte(6) + byte(1)), ('s', string('t\u00e9')),
         ('n', byte(11) + ident('jsonNull')), ('l', byte(1) + u32(2) + integer(1) + string('a')),
         ('e', byte(8) + ident('ty') + ident('va')), ('u', byte(9) + ident('#Pxl') + f64(3)),
         ('p', byte(10) + ident('/tmp/a b')), ('c', byte(11) + ident('Lyr')), ('big', double(3000000000.0)),
         ('o', byte(0) + ident('null') + u32(1) + ident('k') + integer(1))])),
    ('reference_enum', 'rw', "({_ref: 'Dcmn', _enum: 'Ordn', _value: 'Trgt'})",
     '{"_ref":"Dcmn","_enum":"Ordn","_value":"Trgt"}',
     HEAD + byte(2) + byte(52) + ident('Dcmn') + ident('Ordn') + ident('Trgt') + byte(50)),
    ('reference_id', 'rw', "({_ref: 'Lyr', _id: 7})", '{"_ref":"Lyr","_id":7}',
     HEAD + byte(2) + byte(53) + ident('Lyr') + u32(7) + byte(50)),
    ('reference_index_wins_over_name', 'rw', "({_ref: 'Lyr', _index: 2, _name: 'bg'})", '{"_ref":"Lyr","_index":2}',
     HEAD + byte(2) + byte(54) + ident('Lyr') + i32(2) + byte(50)),
    ('reference_in_descriptor', 'rw', "({target: {_ref: 'Lyr', _property: 'Nm'}, at: {_ref: 'Lyr', _offset: -1}})",
     '{"target":{"_ref":"Lyr","_property":"Nm"},"at":{"_ref":"Lyr","_offset":-1}}',
     HEAD + desc('null', [('target', byte(2) + byte(57) + ident('Lyr') + ident('Nm') + byte(50)),
                          ('at', byte(2) + byte(56) + ident('Lyr') + i32(-1) + byte(50))])),
    ('reference_class_and_name', 'r', None, '[{"_ref":"Dcmn"},{"_ref":"Lyr","_name":"bg"}]',
     HEAD + byte(2) + byte(51) + ident('Dcmn') + byte(55) + ident('Lyr') + ident('bg') + byte(50)),
    ('identifier_definitions', 'r', None, '{"_obj":"cls","cls":"cls","k":"v"}',
     HEAD + byte(0) + ident_def(4, 'cls') + u32(2) + ident_ref(4) + byte(7) + ident_ref(4) +
     ident_def(9, 'k') + byte(7) + ident('v')),
    ('large_integers', 'r', None, '{"small":5,"large":1099511627776}',
     HEAD + desc('null', [('small', byte(4) + i64(5)), ('large', byte(4) + i64(2 ** 40))])),
    ('no_value_is_skipped', 'r', None, '{"b":[1,null,2]}',
     HEAD + desc('null', [('a', byte(12)), ('b', byte(1) + u32(3) + integer(1) + byte(12) + integer(2))])),
    ('undefined_identifier', 'err', None, 'Missing string definition for identifier: 4',
     HEAD + byte(0) + ident_ref(4) + u32(0)),
    ('identifier_zero', 'err', None, 'Invalid string identifier (0)', HEAD + byte(0) + ident_ref(0) + u32(0)),
    ('identifier_defined_twice', 'err', None, 'require failed',
     HEAD + byte(0) + ident_def(4, 'a') + u32(1) + ident_def(4, 'b') + integer(1)),
    ('unknown_variation', 'err', None, 'Unknown string variation: \\x07', HEAD + byte(0) + byte(7)),
    ('unknown_variation_zero', 'err', None, 'Unknown string variation: \\x00', HEAD + byte(0) + byte(0)),
    ('unknown_tag', 'err', None, 'Unknown value type encountered: \\x0d', HEAD + desc('null', [('a', byte(13))])),
    ('unknown_tag_high', 'err', None, 'Unknown value type encountered: \\xc8', HEAD + desc('null', [('a', byte(200))])),
    ('bad_boolean', 'err', None, 'Unknown boolean value encountered: \\x02', HEAD + desc('null', [('a', byte(6) + byte(2))])),
    ('bad_boolean_printable', 'err', None, 'Unknown boolean value encountered: t',
     HEAD + desc('null', [('a', byte(6) + byte(ord('t')))])),
    ('empty_enum_type', 'err', None, 'Missing identifier for an enumerated type',
     HEAD + desc('null', [('a', byte(8) + ident('') + ident('v'))])),
    ('empty_reference', 'err', None, 'require failed', HEAD + byte(2) + byte(50)),
    ('unknown_form', 'err', None, 'Unknown action descriptor form: 1', HEAD + byte(2) + byte(49) + ident('x') + byte(50)),
    ('count_beyond_bytes', 'err', None, 'require failed', HEAD + desc('null', [('a', byte(1) + u32(0xFFFFFFFF))])),
    ('wrong_version', 'err', None, 'require failed', i32(2) + desc('null', [])),
    ('wrong_kind', 'err', None, 'require failed', HEAD + byte(1)),
    ('truncated', 'err', None, 'require failed', HEAD + byte(0) + byte(2) + u32(10) + b'abc'),
]


def main():
    lines = ['# name\tmode\tsource\texpected (written by make_fixtures.py)']
    for name, mode, source, expected, data in CASES:
        with open(os.path.join(HERE, name + '.bin'), 'wb') as f:
            f.write(data)
        lines.append('\t'.join([name, mode, source or '-', expected]))
    with open(os.path.join(HERE, 'cases.txt'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
