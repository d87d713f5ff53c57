# The model behind Vexa's generated OpenGL code: the library's own ordered lists (data files in this
# folder) joined with the prototypes and token values of the Khronos registry (gl.xml).
import os
import re
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))

# Width of every OpenGL type in the call interface; GLhalfNV is a 16-bit value.
CPP_TYPES = {
    'GLenum': 'unsigned int', 'GLuint': 'unsigned int', 'GLbitfield': 'unsigned int',
    'GLhandleARB': 'unsigned int',
    'GLint': 'int', 'GLsizei': 'int',
    'GLboolean': 'unsigned char', 'GLubyte': 'unsigned char',
    'GLbyte': 'signed char',
    'GLchar': 'char', 'GLcharARB': 'char',
    'GLshort': 'short',
    'GLushort': 'unsigned short', 'GLhalfNV': 'unsigned short',
    'GLfloat': 'float', 'GLclampf': 'float',
    'GLdouble': 'double', 'GLclampd': 'double',
    'GLintptr': 'std::int64_t', 'GLsizeiptr': 'std::int64_t', 'GLintptrARB': 'std::int64_t',
    'GLsizeiptrARB': 'std::int64_t', 'GLint64': 'std::int64_t',
    'GLuint64': 'std::uint64_t',
    'GLsync': '__GLsync*',
    'GLvoid': 'void', 'void': 'void',
}

GL_TYPEDEFS = [
    ('GLenum', 'unsigned int'), ('GLboolean', 'unsigned char'), ('GLbitfield', 'unsigned int'),
    ('GLvoid', 'void'), ('GLbyte', 'signed char'), ('GLubyte', 'unsigned char'),
    ('GLshort', 'short'), ('GLushort', 'unsigned short'), ('GLint', 'int'), ('GLuint', 'unsigned int'),
    ('GLsizei', 'int'), ('GLfloat', 'float'), ('GLclampf', 'float'), ('GLdouble', 'double'),
    ('GLclampd', 'double'), ('GLchar', 'char'), ('GLcharARB', 'char'), ('GLhandleARB', 'unsigned int'),
    ('GLhalfNV', 'unsigned short'), ('GLintptr', 'std::int64_t'), ('GLsizeiptr', 'std::int64_t'),
    ('GLintptrARB', 'std::int64_t'), ('GLsizeiptrARB', 'std::int64_t'), ('GLint64', 'std::int64_t'),
    ('GLuint64', 'std::uint64_t'), ('GLsync', '__GLsync*'),
]


class Param:
    def __init__(self, ctype, name):
        self.ctype = ' '.join(ctype.split())  # OpenGL spelling, e.g. "const GLchar *const*"
        self.name = name

    @property
    def cpp(self):
        """The type as the call interface declares it (builtin types only)."""
        return to_cpp(self.ctype)

    @property
    def gltype(self):
        """The OpenGL type name without qualifiers and pointers."""
        return re.search(r'\b(GL\w+|void)\b', self.ctype).group(1)

    @property
    def pointer_depth(self):
        return self.ctype.count('*')


class Function:
    def __init__(self, name, ret, params):
        self.name = name
        self.ret = ' '.join(ret.split())
        self.params = params

    @property
    def op(self):
        return 'cgm' + self.name[2:]

    @property
    def ret_cpp(self):
        return to_cpp(self.ret)

    @property
    def returns(self):
        return self.ret != 'void'


class Operation:
    """One operation of the call interface: its slot, its declaration, and the registry's
    prototype of the function it calls (they differ for a few operations)."""

    def __init__(self, index, declared, called, group=None, entry=None):
        self.index = index
        self.declared = declared
        self.called = called
        self.group = group      # the table group for extension operations
        self.entry = entry      # entry-point table slot, None for OpenGL 1.1

    @property
    def name(self):
        return self.declared.name

    @property
    def op(self):
        return self.declared.op


def to_cpp(ctype):
    def sub(m):
        return CPP_TYPES[m.group(1)]
    out = re.sub(r'\b(GL\w+|void)\b', sub, ctype)
    out = re.sub(r'\s*\*\s*', '*', out)
    out = out.replace('*const*', '* const*')
    return out


def _read_lines(name):
    with open(os.path.join(HERE, name)) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                yield line


def _parse_decl(text):
    m = re.match(r'^(.*?)\b(gl\w+)\s*\((.*)\)\s*;?$', text)
    if not m:
        raise ValueError('bad declaration: ' + text)
    ret, name, plist = m.groups()
    params = []
    plist = plist.strip()
    if plist and plist != 'void':
        for p in plist.split(','):
            pm = re.match(r'^(.*?)(\w+)$', p.strip())
            params.append(Param(pm.group(1), pm.group(2)))
    return Function(name, ret, params)


class Registry:
    def __init__(self, xml_path):
        root = ET.parse(xml_path).getroot()
        self.root = root
        self.commands = {}
        for c in root.find('commands').findall('command'):
            proto = c.find('proto')
            name = proto.find('name').text
            ret = ''.join(proto.itertext())
            ret = ret[:ret.rfind(name)]
            params = []
            for p in c.findall('param'):
                text = ''.join(p.itertext())
                pname = p.find('name').text
                params.append(Param(text[:text.rfind(pname)], pname))
            self.commands[name] = Function(name, ret, params)
        self.enums = {}
        for e in root.iter('enum'):
            if e.get('value') is not None and e.get('api') in (None, 'gl'):
                self.enums.setdefault(e.get('name'), (e.get('value'), e.get('type')))

    def enums_required(self, extension_names):
        """Names of the enums of every desktop OpenGL version and of the given extensions."""
        names = []
        seen = set()

        def take(node):
            for req in node.findall('require'):
                if req.get('api') not in (None, 'gl'):
                    continue
                for e in req.findall('enum'):
                    if e.get('name') not in seen:
                        seen.add(e.get('name'))
                        names.append(e.get('name'))
        for f in self.root.iter('feature'):
            if f.get('api') == 'gl':
                take(f)
        for x in self.root.find('extensions'):
            if x.get('name') in extension_names:
                take(x)
        return names


class Model:
    """Everything the generators need, checked for the counts the library is built around."""

    def __init__(self, xml_path):
        self.registry = Registry(xml_path)
        reg = self.registry

        # Declared forms that depart from the registry, and functions it lacks.
        self.declarations = {f.name: f for f in map(_parse_decl, _read_lines('declarations.txt'))}

        self.gl11 = list(_read_lines('gl11.txt'))
        assert len(self.gl11) == 336, len(self.gl11)
        assert self.gl11 == sorted(self.gl11, key=lambda s: s.encode())

        self.extensions = []   # (value, name, loader kind)
        for line in _read_lines('extensions.txt'):
            value, name, kind = line.split()
            self.extensions.append((int(value), name, kind))
        assert [v for v, _, _ in self.extensions] == list(range(113))

        self.groups = []       # (name, identifier, [function names])
        for line in _read_lines('table.txt'):
            m = re.match(r'^\[(\w+) (\d+)\]$', line)
            if m:
                self.groups.append((m.group(1), int(m.group(2)), []))
            else:
                self.groups[-1][2].append(line)
        assert len(self.groups) == 62
        entries = [n for _, _, fs in self.groups for n in fs]
        assert len(entries) == 846 and len(set(entries)) == 846
        kinds = {name: kind for _, name, kind in self.extensions}
        for name, ident, _ in self.groups:
            assert self.extensions[ident][1] == name and kinds[name] == 'entries', name

        self.operations = []
        for i, name in enumerate(self.gl11):
            self.operations.append(self._operation(i, name, None, None))
        n = 0
        for gname, _, fs in self.groups:
            for name in fs:
                self.operations.append(self._operation(336 + n, name, gname, n))
                n += 1
        assert len(self.operations) == 1182
        assert sum(op.declared.returns for op in self.operations) == 56
        unused = set(self.declarations) - {op.name for op in self.operations}
        assert not unused, unused

        self.tokens = []       # (value, name) in ascending order of value
        for line in _read_lines('tokens.txt'):
            parts = line.split()
            if len(parts) > 1:
                value = int(parts[1], 16)
            else:
                value = int(reg.enums[parts[0]][0], 0)
            self.tokens.append((value, parts[0]))
        assert len(self.tokens) == 1476
        assert all(a[0] < b[0] for a, b in zip(self.tokens, self.tokens[1:]))

    def _operation(self, index, name, group, entry):
        called = self.registry.commands.get(name) or self.declarations[name]
        declared = self.declarations.get(name, called)
        assert len(declared.params) == len(called.params), name
        return Operation(index, declared, called, group, entry)

    def constants(self):
        """(name, value text) of the constants of the library's GL header."""
        names = self.registry.enums_required({n for _, n, _ in self.extensions})
        overrides = {n: '0x%08X' % v if v > 0xFFFF else '0x%04X' % v
                     for v, n in self.tokens}
        out = []
        seen = set()
        for name in names + [n for _, n in self.tokens]:
            if name in seen:
                continue
            seen.add(name)
            if name in self.registry.enums and not (name in overrides and _differs(
                    self.registry.enums[name][0], overrides[name])):
                value, vtype = self.registry.enums[name]
                suffix = {'u': 'u', 'ull': 'ull'}.get(vtype, '')
                out.append((name, value + suffix))
            else:
                out.append((name, overrides[name]))
        return out


def _differs(a, b):
    return int(a, 0) != int(b, 0)
