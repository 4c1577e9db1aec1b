"""The service description read from a data file: enumerations, shapes, results and operations.

A member is written "Key kind" where kind is one of string, int32, int64, double, bool, timestamp, document
(any JSON value kept whole), blob (bytes sent as Base64 text), timestamp_text (a date-time sent as text),
enum<Name>, list<kind>, map<kind>, emap<Enum,kind> (a map keyed by an enumeration's values), the name of a
shape of the same file (held by value), shared<Name> (a shape held through a shared pointer, null until its key
is read) or boxed<Name> (a shape held through an owning pointer that copies deeply, null until its key is read:
the form that lets shapes hold each other in a cycle while copies stay independent). A protocol whose members travel in
different places (headers, query, path, elements of another name) reads a third word, the member's location.
A member located "attribute:Name" stands for an XML attribute of its shape's own element (a scalar or an
enumeration); a prefixed name ("attribute:xsi:type") names a prefix the service declares under "xmlNamespaces".
A service whose documents spell one member two ways maps the member's key to its other spelling under
"memberAliases": every member of that key is then reachable under both names (one field, two sets of accessors).
A shape or result written {"sameAs": "Other"} has the layout and reading of Other and is that class under a
second name (the results of the operations on one entity, twin shapes). A result written {"payloadShape": "Shape"}
reads a payload laid out as that shape of the same file: its class is the shape, read by the shape's reader, with
the reply's request id and status added. A shape whose replies spell some of its keys another way lists them under
"otherSpellings" (member key -> the other wire key): the reader takes the member's own key and, when that is
absent, the other one.
"""

SCALARS = ("string", "int32", "int64", "double", "bool", "timestamp", "document", "blob", "timestamp_text")
# The result of an operation whose reply carries nothing the caller reads.
NO_RESULT = "NoResult"


class Kind:
    def __init__(self, tag, name=None, element=None):
        self.tag = tag          # a scalar name, "enum", "shape", "shared", "boxed", "list", "map" or "emap"
        self.name = name        # enumeration or shape name; the key enumeration of an emap
        self.element = element  # element kind of a list or map

    def shapes(self):
        """The shapes this kind refers to, directly or through lists and maps."""
        if self.tag in ("shape", "shared", "boxed"):
            return [self.name]
        if self.element is not None:
            return self.element.shapes()
        return []


def parse_kind(text, source):
    if text in SCALARS:
        return Kind(text)
    for tag in ("enum", "shared", "boxed", "list", "map", "emap"):
        if text.startswith(tag + "<") and text.endswith(">"):
            inner = text[len(tag) + 1:-1]
            if tag in ("enum", "shared", "boxed"):
                return Kind(tag, name=inner)
            if tag == "emap":
                key, _, value = inner.partition(",")
                return Kind(tag, name=key, element=parse_kind(value, source))
            return Kind(tag, element=parse_kind(inner, source))
    if text.isidentifier():
        return Kind("shape", name=text)
    raise SystemExit("%s: unknown kind %r" % (source, text))


class Member:
    def __init__(self, text, source, camel_case_fallback=False):
        parts = text.split()
        if len(parts) not in (2, 3):
            raise SystemExit("%s: member %r is not \"Key kind [location]\"" % (source, text))
        self.key = parts[0]
        self.kind = parse_kind(parts[1], source)
        self.location = parts[2] if len(parts) == 3 else None
        self.fallback_key = self.key[0].lower() + self.key[1:] if camel_case_fallback else None
        self.wire_key = self.key  # the member's key in a JSON body, unless the service names its keys otherwise
        self.aliases = []  # other names of the member, each given accessors that reach the same field

    @property
    def xml_attribute(self):
        """The XML attribute the member stands for, or None."""
        where, _, name = (self.location or "").partition(":")
        return name if where == "attribute" else None

    @property
    def field(self):
        """The C++ member variable's name."""
        return "m_" + self.key[0].lower() + self.key[1:]


class Shape:
    def __init__(self, name, definition, source):
        if isinstance(definition, list):
            definition = {"members": definition}
        self.name = name
        self.definition = definition  # the whole entry, for the protocol's own keys
        self.camel_case_fallback = bool(definition.get("camelCaseFallback"))
        self.same_as = definition.get("sameAs")  # the class this one is another name of
        self.payload_shape = definition.get("payloadShape")  # a result's payload layout, when it is a shape's
        self.members = [Member(text, "%s %s" % (source, name), self.camel_case_fallback) for text in definition["members"]]
        spellings = dict(definition.get("otherSpellings", {}))
        for member in self.members:
            if member.key in spellings:
                member.fallback_key = spellings.pop(member.key)
        if spellings:
            raise SystemExit("%s: %s spells otherwise no member %s" % (source, name, sorted(spellings)))


class Operation:
    def __init__(self, name, definition, source):
        self.name = name
        self.definition = definition
        self.request = Shape(name + "Request", definition.get("request", []), source)
        self.result = definition.get("result", name + "Result")
        self.position = definition.get("position")
        self.preset_token = definition.get("presetToken")
        # Also offered in a form that hands the reply body over unread, for callers that decode it themselves.
        self.unparsed_form = definition.get("unparsedForm", False)
        if self.preset_token and self.preset_token not in [m.key for m in self.request.members]:
            raise SystemExit("%s: %s presets unknown member %s" % (source, name, self.preset_token))


class Service:
    def __init__(self, source, data):
        self.source = source
        info = data["service"]
        self.info = info
        self.name = info["name"]
        self.namespace = info["namespace"]
        self.output = info["output"]
        self.prefix = info["filePrefix"]
        self.protocol = info["protocol"]
        # Prefix -> URI of the XML namespaces that attribute members name, declared on the elements that carry them.
        self.xml_namespaces = info.get("xmlNamespaces", {})
        self.enums = dict(sorted(data.get("enums", {}).items()))
        # Member lists may name a shared run of members as "@set", written once under "memberSets".
        sets = data.get("memberSets", {})
        expand = lambda members: [m for text in members for m in (sets[text[1:]] if text.startswith("@") else [text])]
        for group in ("shapes", "results"):
            for name, definition in data.get(group, {}).items():
                if isinstance(definition, list):
                    data[group][name] = expand(definition)
                else:
                    definition["members"] = expand(definition.get("members", []))
        for definition in data.get("operations", {}).values():
            definition["request"] = expand(definition.get("request", []))
        self.shapes = {name: Shape(name, definition, source) for name, definition in sorted(data.get("shapes", {}).items())}
        self.operations = [Operation(name, definition, source)
                           for name, definition in sorted(data.get("operations", {}).items(), key=lambda i: i[0].encode())]
        if self.operations and all(operation.position for operation in self.operations):
            # A service with a fixed interface order declares its operations in it.
            self.operations.sort(key=lambda operation: operation.position)
        results = dict(data.get("results", {}))
        for operation in self.operations:
            if operation.result != NO_RESULT:
                results.setdefault(operation.result, [])
        self.results = {name: Shape(name, definition, source) for name, definition in sorted(results.items())}
        if info.get("jsonKeys") == "lowerCamelCase":
            holders = list(self.shapes.values()) + list(self.results.values()) + [o.request for o in self.operations]
            for member in (member for holder in holders for member in holder.members):
                member.wire_key = member.key[0].lower() + member.key[1:]
        self.operation_table = data.get("operationTable")
        self._apply_member_aliases(data.get("memberAliases", {}))
        self._check()
        self._check_operation_table()

    def _apply_member_aliases(self, aliases):
        holders = list(self.shapes.values()) + list(self.results.values()) + [o.request for o in self.operations]
        used = set()
        for holder in holders:
            keys = {member.key for member in holder.members}
            for member in holder.members:
                alias = aliases.get(member.key)
                if alias is None:
                    continue
                if alias in keys:
                    raise SystemExit("%s: %s has a member %s, the alias of %s" % (self.source, holder.name, alias, member.key))
                member.aliases.append(alias)
                used.add(member.key)
        unused = set(aliases) - used
        if unused:
            raise SystemExit("%s: memberAliases names no member %s" % (self.source, sorted(unused)))

    def _check(self):
        def check_kind(kind, where):
            if kind.tag in ("enum", "emap") and kind.name not in self.enums:
                raise SystemExit("%s: %s names unknown enumeration %s" % (self.source, where, kind.name))
            if kind.tag in ("shape", "shared", "boxed") and kind.name not in self.shapes:
                raise SystemExit("%s: %s names unknown shape %s" % (self.source, where, kind.name))
            if kind.element is not None:
                check_kind(kind.element, where)

        def check_attribute(member, where):
            if member.kind.tag not in SCALARS + ("enum",):
                raise SystemExit("%s: attribute member %s is not a scalar or an enumeration" % (self.source, where))
            prefix, colon, _ = member.xml_attribute.rpartition(":")
            if colon and prefix not in self.xml_namespaces:
                raise SystemExit("%s: %s names undeclared XML namespace prefix %s" % (self.source, where, prefix))

        holders = list(self.shapes.values()) + list(self.results.values()) + [o.request for o in self.operations]
        for holder in holders:
            for member in holder.members:
                check_kind(member.kind, "%s.%s" % (holder.name, member.key))
                if member.xml_attribute is not None:
                    check_attribute(member, "%s.%s" % (holder.name, member.key))
        for group in (self.shapes, self.results):
            for holder in group.values():
                if holder.same_as is not None and (holder.same_as not in group or group[holder.same_as].same_as):
                    raise SystemExit("%s: %s is another name of %s, which is no class of its own"
                                     % (self.source, holder.name, holder.same_as))
        for result in self.results.values():
            if result.payload_shape is not None and (result.payload_shape not in self.shapes or result.members):
                raise SystemExit("%s: %s reads its payload as %s, which is no shape, or has members of its own"
                                 % (self.source, result.name, result.payload_shape))
        clash = set(self.shapes) & set(self.results)
        if clash:
            raise SystemExit("%s: names used for a shape and a result: %s" % (self.source, sorted(clash)))

    def _check_operation_table(self):
        """A service that lists its whole interface (positions with the top-level keys of each result) has every
        position exactly once, and each operation built here reads the keys of its position, in that order."""
        table = self.operation_table
        if table is None:
            return
        keys_at = {}
        for positions, keys in table["rows"]:
            for position in positions:
                if position in keys_at:
                    raise SystemExit("%s: operation position %d is listed twice" % (self.source, position))
                keys_at[position] = keys
        if sorted(keys_at) != list(range(1, table["size"] + 1)):
            raise SystemExit("%s: the operation table does not list positions 1 to %d once each" %
                             (self.source, table["size"]))
        for operation in self.operations:
            if operation.position not in keys_at:
                raise SystemExit("%s: %s has no position of the operation table" % (self.source, operation.name))
            read = [member.key for member in self.results[operation.result].members]
            if read != keys_at[operation.position]:
                raise SystemExit("%s: %s reads %s, but position %d takes %s" %
                                 (self.source, operation.name, read, operation.position, keys_at[operation.position]))

    def reachable_shapes(self, holders):
        """Shapes reachable from the members of the given holders, in name order."""
        seen = set()
        pending = [name for holder in holders for member in holder.members for name in member.kind.shapes()]
        pending += [holder.payload_shape for holder in holders if holder.payload_shape is not None]
        while pending:
            name = pending.pop()
            if name in seen:
                continue
            seen.add(name)
            pending.extend(n for member in self.shapes[name].members for n in member.kind.shapes())
            if self.shapes[name].same_as is not None:
                pending.append(self.shapes[name].same_as)
        return sorted(seen)

    def shape_order(self):
        """Shapes ordered so that every shape a holder keeps by value, or as the elements of its lists and maps,
        comes before the holder: the holder's inline setters assign those containers, which needs the element
        class complete (compilers differ in how late they look). A shared or boxed member needs only the
        declaration of its shape, and a class may hold lists of itself (its member functions see it complete)."""
        order, done = [], set()

        def visit(name, path):
            if name in done:
                return
            if name in path:
                raise SystemExit("%s: shape %s holds itself by value or through lists of other shapes (hold one "
                                 "link of the cycle as boxed<...>)" % (self.source, name))
            if self.shapes[name].same_as is not None:
                visit(self.shapes[name].same_as, path | {name})
            for member in self.shapes[name].members:
                if member.kind.tag in ("shape", "list", "map", "emap"):
                    for held in member.kind.shapes():
                        if held != name or member.kind.tag == "shape":
                            visit(held, path | {name})
            done.add(name)
            order.append(name)

        for name in self.shapes:
            visit(name, frozenset())
        return order
