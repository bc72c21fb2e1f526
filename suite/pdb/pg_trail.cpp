// The SQL of the audit trail a PostgreSQL server writes itself (pg_trail.h). The layout of the entries it
// makes is the server entry of audit_record.cpp (format 2): a 512-byte fixed part, then the kept version.
#include "pg_trail.h"

#include <string_view>

namespace pdb::engine::pgtrail {

namespace {

// Works left to right in place and goes on behind the text just put in, so a value that contains
// its own token is not expanded again. `from` must not be empty: an empty pattern matches at every
// position and the loop would not end. Each call scans the whole text, including what earlier
// calls put in, so the order of the calls matters as soon as a value holds another token.
void replaceAll(std::string& text, std::string_view from, const std::string& to)
{
    // The position counts in the changed text: when "@S@" at 10 becomes "main", the search goes on
    // at 14, although the token itself was three characters long. `from` must not point into
    // `text`, because the replacement may move its buffer.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A literal naming `name` in the schema (an identifier as quote_ident gives it), for a regclass cast.
std::string schemaLiteralOf(const std::string& schema, const std::string& name)
{
    // The schema keeps the double quotes quote_ident gave it, since the regclass cast parses the
    // text as an identifier and would fold an unquoted name to lower case. `name` is added without
    // quotes and so must be a plain lower-case name. Example: the schema "o'brien" (with its
    // double quotes) and pdb_audit_entry_seq give '"o''brien".pdb_audit_entry_seq'.
    std::string literal = "'";
    // The joined string is a temporary, but the range-for keeps it alive until the loop ends.
    for (const char c : schema + "." + name) {
        // An apostrophe is written twice, as SQL asks inside a literal; a single one would end the
        // literal early and break the statement around it.
        if (c == '\'')
            literal += '\'';
        literal += c;
    }
    // The closing quote is part of the result, so the places in the script that take it write the
    // cast right behind it and add no quotes of their own.
    return literal + "'";
}

// "f42" and the like: built by appending (GCC 12 warns falsely, -Wrestrict, about a literal + to_string).
std::string tableOf(const FileDef& file)
{
    // The number follows without padding, so 42 gives f42 and 900 gives f900. Letters and digits
    // alone need no quoting, neither as an identifier nor inside a literal, and the callers rely
    // on that. pdb_audit_baseline builds the same name in SQL ('f' || f), so the two must change
    // together.
    std::string name(1, 'f');
    name += std::to_string(file.number);
    return name;
}

// @S@ the schema (an identifier), @SL@ the schema's name as a literal, @SEQ@ the trail's position sequence,
// @HEAD@ the hex of the first seal's link, @SEALKEY@ the seal's lock key, @SEALAFTER@ the seal's delay in
// milliseconds. Every function the definer's functions call is named with its schema, and their search path
// holds only pg_catalog: nothing the practice's role could create in the schema stands in for them.
constexpr const char* kInstall = R"SQL(
CREATE TABLE IF NOT EXISTS @S@.pdb_audit_key (id integer PRIMARY KEY, ipad bytea NOT NULL, opad bytea NOT NULL,
    made timestamptz NOT NULL DEFAULT now());
-- The seals' state: the hash the next seal links to; the entries up to `sealed_to` (a position) are linked;
-- those up to `next_to` were handed out before every transaction below `next_xmax` began, so once none of
-- those runs any more, the entries there are all that will ever be there.
CREATE TABLE IF NOT EXISTS @S@.pdb_audit_head (one boolean PRIMARY KEY DEFAULT true CHECK (one), hash bytea NOT NULL,
    sealed_to bigint NOT NULL DEFAULT 0, next_to bigint NOT NULL DEFAULT 0, next_xmax xid8 NOT NULL DEFAULT '0',
    sealed_at timestamptz NOT NULL DEFAULT now());
-- Entries and seals are numbered apart, so that a seal never takes a number between two entries.
CREATE SEQUENCE IF NOT EXISTS @S@.pdb_audit_entry_seq;
CREATE SEQUENCE IF NOT EXISTS @S@.pdb_audit_seal_seq;
REVOKE ALL ON @S@.pdb_audit_key, @S@.pdb_audit_head, @S@.pdb_audit_entry_seq, @S@.pdb_audit_seal_seq FROM PUBLIC;

-- Small helpers in plain SQL, inlined into the functions that call them (which fix their search path).
CREATE OR REPLACE FUNCTION @S@.pdb_le4(v bigint) RETURNS bytea LANGUAGE sql IMMUTABLE AS
$f$ SELECT set_byte(set_byte(set_byte(set_byte('\x00000000'::bytea, 0, (v & 255)::int), 1, ((v >> 8) & 255)::int),
                    2, ((v >> 16) & 255)::int), 3, ((v >> 24) & 255)::int) $f$;
CREATE OR REPLACE FUNCTION @S@.pdb_be4(v bigint) RETURNS bytea LANGUAGE sql IMMUTABLE AS
$f$ SELECT substring(int8send(v) from 5 for 4) $f$;
CREATE OR REPLACE FUNCTION @S@.pdb_u32(b bytea, at integer) RETURNS bigint LANGUAGE sql IMMUTABLE AS
$f$ SELECT get_byte(b, at)::bigint | (get_byte(b, at + 1)::bigint << 8) | (get_byte(b, at + 2)::bigint << 16)
           | (get_byte(b, at + 3)::bigint << 24) $f$;
-- A text too long for its field: cut at a whole UTF-8 character with room for a zero byte, zero-padded.
CREATE OR REPLACE FUNCTION @S@.pdb_text_cut(t text, width integer) RETURNS bytea LANGUAGE plpgsql IMMUTABLE
SET search_path = pg_catalog, pg_temp AS
$f$
DECLARE
    b bytea := convert_to(coalesce(t, ''), 'UTF8');
    n integer := width - 1;
BEGIN
    IF octet_length(b) > n THEN
        WHILE n > 0 AND (get_byte(b, n) & 192) = 128 LOOP
            n := n - 1;
        END LOOP;
        b := substring(b from 1 for n);
    END IF;
    RETURN b || decode(repeat('00', width - octet_length(b)), 'hex');
END
$f$;
-- A text in a field of `width` bytes, zero-padded.
CREATE OR REPLACE FUNCTION @S@.pdb_text(t text, width integer) RETURNS bytea LANGUAGE sql STABLE AS
$f$ SELECT CASE WHEN octet_length(convert_to(coalesce(t, ''), 'UTF8')) < width
    THEN convert_to(coalesce(t, ''), 'UTF8') || decode(repeat('00', width - octet_length(convert_to(coalesce(t, ''), 'UTF8'))), 'hex')
    ELSE @S@.pdb_text_cut(t, width) END $f$;

-- The MAC key: 32 random bytes (gen_random_uuid draws from the server's strong random source), kept as
-- the key's inner and outer pads of HMAC-SHA256.
DO $f$
DECLARE
    k bytea;
    ipad bytea := decode(repeat('00', 64), 'hex');
    opad bytea := decode(repeat('00', 64), 'hex');
BEGIN
    IF EXISTS (SELECT 1 FROM @S@.pdb_audit_key) THEN
        RETURN;
    END IF;
    k := decode(replace(gen_random_uuid()::text || gen_random_uuid()::text || gen_random_uuid()::text, '-', ''), 'hex');
    k := substring(sha256(k) from 1 for 32) || decode(repeat('00', 32), 'hex');
    FOR i IN 0..63 LOOP
        ipad := set_byte(ipad, i, get_byte(k, i) # 54);
        opad := set_byte(opad, i, get_byte(k, i) # 92);
    END LOOP;
    INSERT INTO @S@.pdb_audit_key (id, ipad, opad) VALUES (1, ipad, opad);
END
$f$;
-- A trail set up over entries already there (a copy) goes on with their numbers and links to their chain.
DO $f$
BEGIN
    IF EXISTS (SELECT 1 FROM @S@.pdb_audit_head) THEN
        RETURN;
    END IF;
    INSERT INTO @S@.pdb_audit_head (hash, sealed_to, next_to, next_xmax)
        SELECT decode('@HEAD@', 'hex'), m, m, pg_snapshot_xmax(pg_current_snapshot())
        FROM (SELECT coalesce(max(position), 0) AS m FROM @S@.f900) x;
    PERFORM setval(@ENTRYSEQ@::regclass, greatest(m, 1), m > 0) FROM (SELECT coalesce(max(get_byte(record, 4)::bigint
        | (get_byte(record, 5)::bigint << 8) | (get_byte(record, 6)::bigint << 16) | (get_byte(record, 7)::bigint << 24)), 0) AS m
        FROM @S@.f900 WHERE octet_length(record) >= 396 AND NOT (octet_length(record) >= 512 AND get_byte(record, 261) = 2
        AND substring(record from 197 for 5) = '\x7365616c00'::bytea)) x;
    PERFORM setval(@SEALSEQ@::regclass, greatest(m, 1), m > 0) FROM (SELECT coalesce(max(get_byte(record, 4)::bigint
        | (get_byte(record, 5)::bigint << 8) | (get_byte(record, 6)::bigint << 16) | (get_byte(record, 7)::bigint << 24)), 0) AS m
        FROM @S@.f900 WHERE octet_length(record) >= 512 AND get_byte(record, 261) = 2
        AND substring(record from 197 for 5) = '\x7365616c00'::bytea) x;
END
$f$;

-- The trail's keys are not indexed (a unique index would let a row someone put there stop the next entry,
-- and every index costs every entry).
DROP INDEX IF EXISTS @S@.f900_k901;
DROP INDEX IF EXISTS @S@.f900_k902;

-- One entry: the server's sequence (an entry's, or with p_wait false a seal's), time, role, address and MAC
-- around what the caller gives; stored in the trail. Called only by the functions here, which
-- run with the owner's rights and search path (it takes theirs: nobody else may call it).
CREATE OR REPLACE FUNCTION @S@.pdb_audit_put(p_file integer, p_note_type integer, p_action bytea, p_position bigint,
    p_patient bytea, p_day bytea, p_from_day bytea, p_subject bytea, p_flags integer, p_before_hash bytea,
    p_after_hash bytea, p_kept bytea, p_claims bytea, p_previous bytea, p_wait boolean,
    OUT seq bigint, OUT entry_hash bytea)
LANGUAGE plpgsql AS
$f$
DECLARE
    head bytea;
    pos bigint;
    zeros bytea := '\x0000000000000000000000000000000000000000000000000000000000000000'::bytea;
    -- The role the session acts as (SET ROLE, which needs membership in it; this function's own rights do
    -- not change it), and the role it logged in as when that is another.
    acting text := CASE WHEN current_setting('role') IN ('none', '') THEN session_user::text
                        ELSE current_setting('role') || ' (login ' || session_user::text || ')' END;
BEGIN
    -- The transaction has its id before it takes a position (the seals count on it, above).
    PERFORM pg_current_xact_id();
    seq := nextval(CASE WHEN p_wait THEN @ENTRYSEQ@ ELSE @SEALSEQ@ END::regclass);
    -- The entry but for its key id, hash and MAC.
    head := @S@.pdb_le4(512 + octet_length(p_kept)) || @S@.pdb_le4(seq)
        || convert_to(to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), 'UTF8')
        || p_claims
        || substring(@S@.pdb_le4(p_file) from 1 for 2) || substring(@S@.pdb_le4(p_note_type) from 1 for 2)
        || p_action || @S@.pdb_le4(p_position) || p_patient || p_day || p_from_day || p_subject
        || set_byte('\x00020000'::bytea, 0, p_flags)
        || coalesce(p_before_hash, zeros) || coalesce(p_after_hash, zeros) || coalesce(p_previous, zeros) || zeros
        || @S@.pdb_le4(octet_length(p_kept))
        || @S@.pdb_text(acting, 32) || @S@.pdb_text(coalesce(host(inet_client_addr()), 'local'), 48);
    -- One statement: the key, the hash and the MAC, the entry stored. A position someone took already is
    -- passed over.
    LOOP
        pos := nextval(@SEQ@::regclass);
        INSERT INTO @S@.f900 (position, record, k901, k902)
            SELECT pos, overlay(overlay(e placing eh from 361 for 32) placing sha256(opad || sha256(ipad || eh))
                   from 481 for 32), @S@.pdb_be4(seq), @S@.pdb_be4(@S@.pdb_u32(p_patient, 0)) || @S@.pdb_be4(seq)
            FROM (SELECT ipad, opad, e, sha256(e) AS eh
                  FROM (SELECT ipad, opad, head || @S@.pdb_le4(id) || zeros || p_kept AS e
                        FROM @S@.pdb_audit_key ORDER BY id DESC LIMIT 1) b) h
            ON CONFLICT (position) DO NOTHING RETURNING substring(record from 361 for 32) INTO entry_hash;
        EXIT WHEN entry_hash IS NOT NULL;
    END LOOP;
END
$f$;

-- The entry of one row written in an audited table, in one statement (each statement and expression of a
-- function is set up again in every transaction: fewer is cheaper), with pdb_audit_put's layout.
CREATE OR REPLACE FUNCTION @S@.pdb_audit_row() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS
$f$
DECLARE
    o bytea;
    n bytea;
    pos bigint;
    stored boolean;
BEGIN
    IF TG_OP <> 'INSERT' THEN
        o := OLD.record;
        pos := OLD.position;
    END IF;
    IF TG_OP <> 'DELETE' THEN
        n := NEW.record;
        pos := NEW.position;
    END IF;
    -- The transaction has its id before it takes a position (the seals count on it).
    PERFORM pg_current_xact_id();
    LOOP
        INSERT INTO @S@.f900 (position, record, k901, k902)
        SELECT x.at, overlay(overlay(x.e placing x.eh from 361 for 32)
                             placing sha256(x.opad || sha256(x.ipad || x.eh)) from 481 for 32),
               @S@.pdb_be4(x.seq), @S@.pdb_be4(@S@.pdb_u32(x.nr, 2)) || @S@.pdb_be4(x.seq)
        FROM (SELECT b.*, sha256(b.e) AS eh FROM (
            SELECT c.seq, c.at, c.nr, k.ipad, k.opad,
                @S@.pdb_le4(512 + octet_length(c.kept)) || @S@.pdb_le4(c.seq)
                || convert_to(to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), 'UTF8')
                || CASE WHEN c.ctx IS NULL THEN '\x0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000006f757473696465207468652070726f6772616d000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000'::bytea ELSE substring(c.ctx from 1 for 160) END
                || substring(@S@.pdb_le4(TG_ARGV[0]::bigint) from 1 for 2)
                || CASE WHEN TG_ARGV[0] = '42' THEN substring(c.nr from 1 for 1) || '\x00'::bytea ELSE '\x0000'::bytea END
                || CASE WHEN c.ctx IS NOT NULL AND substring(c.ctx from 161 for 16) <> '\x00000000000000000000000000000000'::bytea
                        THEN substring(c.ctx from 161 for 16)
                        WHEN TG_OP = 'INSERT' THEN '\x61646400000000000000000000000000'::bytea
                        WHEN TG_OP = 'DELETE' THEN '\x64656c65746500000000000000000000'::bytea
                        WHEN substring(c.nr from 3 for 8) = substring(c.wr from 3 for 8)
                             AND (TG_ARGV[0] <> '42' OR get_byte(c.nr, 0) = get_byte(c.wr, 0))
                        THEN '\x72657772697465000000000000000000'::bytea
                        ELSE '\x6d6f7665000000000000000000000000'::bytea END
                || @S@.pdb_le4(pos) || substring(c.nr from 3 for 8) || substring(c.wr from 7 for 4)
                || '\x0000000000000000000000000000000000000000000000000000000000000000'::bytea
                || set_byte('\x00020000'::bytea, 0, CASE WHEN o IS NULL THEN 0 ELSE 5 END | CASE WHEN n IS NULL THEN 0 ELSE 2 END
                            | CASE WHEN c.ctx IS NULL THEN 8 ELSE 0 END)
                || coalesce(sha256(o), '\x0000000000000000000000000000000000000000000000000000000000000000'::bytea)
                || coalesce(sha256(n), '\x0000000000000000000000000000000000000000000000000000000000000000'::bytea)
                || '\x00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000'::bytea
                || @S@.pdb_le4(octet_length(c.kept))
                || @S@.pdb_text(CASE WHEN current_setting('role') IN ('none', '') THEN session_user::text
                                     ELSE current_setting('role') || ' (login ' || session_user::text || ')' END, 32)
                || @S@.pdb_text(coalesce(host(inet_client_addr()), 'local'), 48)
                || @S@.pdb_le4(k.id) || '\x0000000000000000000000000000000000000000000000000000000000000000'::bytea
                || c.kept AS e
            FROM (SELECT nextval(@ENTRYSEQ@::regclass) AS seq, nextval(@SEQ@::regclass) AS at,
                         coalesce(n, o) || '\x00000000000000000000'::bytea AS nr,
                         coalesce(o, n) || '\x00000000000000000000'::bytea AS wr, coalesce(o, ''::bytea) AS kept,
                         CASE WHEN length(current_setting('pdb.audit', true)) = 352
                                   AND current_setting('pdb.audit', true) ~ '^[0-9a-f]+$'
                              THEN decode(current_setting('pdb.audit', true), 'hex') END AS ctx) c,
                 (SELECT id, ipad, opad FROM @S@.pdb_audit_key ORDER BY id DESC LIMIT 1) k) b) x
        -- A position someone took already is passed over.
        ON CONFLICT (position) DO NOTHING RETURNING true INTO stored;
        EXIT WHEN stored;
    END LOOP;
    RETURN NULL;
END
$f$;

-- A program's event: the claimed fields, subject, action, hashes and kept text of an encoded entry.
CREATE OR REPLACE FUNCTION @S@.pdb_audit_event(p_entry bytea) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS
$f$
DECLARE
    fixed integer;
    kept bytea;
    r record;
BEGIN
    IF octet_length(p_entry) < 396 THEN
        RAISE EXCEPTION 'not an audit event';
    END IF;
    fixed := CASE WHEN get_byte(p_entry, 261) = 2 THEN 512 ELSE 396 END;
    kept := substring(p_entry from fixed + 1);
    IF octet_length(p_entry) < fixed OR octet_length(kept) > 1048576 THEN
        RAISE EXCEPTION 'not an audit event';
    END IF;
    r := @S@.pdb_audit_put(0, 0, substring(p_entry from 197 for 16), 0, '\x00000000'::bytea,
        '\x00000000'::bytea, '\x00000000'::bytea, substring(p_entry from 229 for 32), get_byte(p_entry, 260) & 7,
        substring(p_entry from 265 for 32), substring(p_entry from 297 for 32), kept,
        substring(p_entry from 33 for 160), NULL, true);
    RETURN r.seq;
END
$f$;

-- A baseline entry for every note, exam and score, when the trail begins on records already there.
CREATE OR REPLACE FUNCTION @S@.pdb_audit_baseline(p_claims bytea) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS
$f$
DECLARE
    n bigint := 0;
    f integer;
    row_ record;
    r record;
    z bytea;
BEGIN
    IF EXISTS (SELECT 1 FROM @S@.f900) THEN
        RETURN 0;
    END IF;
    FOREACH f IN ARRAY ARRAY[@AUDITED@]::integer[] LOOP
        IF to_regclass(format('%I.%I', @SL@, 'f' || f)) IS NULL THEN
            CONTINUE;
        END IF;
        FOR row_ IN EXECUTE format('SELECT position, record FROM %I.%I ORDER BY position', @SL@, 'f' || f) LOOP
            z := row_.record || '\x00000000000000000000'::bytea;
            r := @S@.pdb_audit_put(f, CASE WHEN f = 42 THEN get_byte(z, 0) ELSE 0 END,
                @S@.pdb_text('baseline', 16), row_.position, substring(z from 3 for 4), substring(z from 7 for 4),
                substring(z from 7 for 4), decode(repeat('00', 32), 'hex'), 2, NULL, sha256(row_.record), ''::bytea,
                p_claims, NULL, true);
            n := n + 1;
        END LOOP;
    END LOOP;
    RETURN n;
END
$f$;

-- One round of sealing (pdb_audit_seal): the entries at the positions after the last seal up to the
-- position mark of the round before are linked with one seal entry once no transaction that could hold one
-- of those positions runs any more (none below the round's xmax, but this one); then the next round's mark.
-- True when it linked or moved anything.
CREATE OR REPLACE FUNCTION @S@.pdb_audit_seal_round() RETURNS boolean
LANGUAGE plpgsql AS
$f$
DECLARE
    h record;
    snap pg_snapshot := pg_current_snapshot();
    batch bytea;
    linked bigint[];
    runs bytea;
    r record;
    z4 bytea := '\x00000000'::bytea;
    mark bigint;
BEGIN
    SELECT * INTO h FROM @S@.pdb_audit_head;
    IF EXISTS (SELECT 1 FROM pg_snapshot_xip(snap) x WHERE x < h.next_xmax) THEN
        RETURN false;
    END IF;
    IF h.next_to > h.sealed_to THEN
        -- A server's entries (not its seals), in the order of their numbers, which verification follows.
        SELECT sha256(string_agg(substring(record from 361 for 32), ''::bytea ORDER BY @S@.pdb_u32(record, 4), position)),
               array_agg(@S@.pdb_u32(record, 4) ORDER BY @S@.pdb_u32(record, 4), position)
            INTO batch, linked FROM @S@.f900
            WHERE position > h.sealed_to AND position <= h.next_to AND octet_length(record) >= 512
              AND get_byte(record, 261) = 2
              AND NOT (substring(record from 193 for 2) = '\x0000'::bytea
                       AND substring(record from 197 for 5) = '\x7365616c00'::bytea);
        IF linked IS NOT NULL THEN
            SELECT string_agg(@S@.pdb_le4(first) || @S@.pdb_le4(n), ''::bytea ORDER BY first) INTO runs
                FROM (SELECT min(p) AS first, count(*) AS n
                      FROM (SELECT p, p - row_number() OVER (ORDER BY p) AS run FROM unnest(linked) AS p) x
                      GROUP BY run) y;
            r := @S@.pdb_audit_put(0, 0, @S@.pdb_text('seal', 16), 0, z4, z4, z4,
                @S@.pdb_text(cardinality(linked) || ' entries', 32), 2, NULL, batch, runs,
                decode(repeat('00', 96), 'hex') || @S@.pdb_text('the server', 32) || decode(repeat('00', 32), 'hex'),
                h.hash, false);
            h.hash := r.entry_hash;
        END IF;
    END IF;
    -- The positions handed out so far (read before the xmax: every transaction holding one began before it).
    mark := coalesce(pg_sequence_last_value(@SEQ@::regclass), 0);
    UPDATE @S@.pdb_audit_head SET hash = h.hash, sealed_to = greatest(h.sealed_to, h.next_to),
        next_to = greatest(mark, h.next_to), next_xmax = pg_snapshot_xmax(pg_current_snapshot()),
        sealed_at = clock_timestamp();
    RETURN true;
END
$f$;

-- Links the entries committed with seal entries. Without force a round runs when the last one is older than
-- @SEALAFTER@ ms and no seal is under way; with force the rounds go on (waiting up to 10 s for transactions
-- under way) until every entry committed before the call is linked.
CREATE OR REPLACE FUNCTION @S@.pdb_audit_seal(p_force boolean) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS
$f$
DECLARE
    target bigint;
    deadline timestamptz := clock_timestamp() + interval '10 seconds';
BEGIN
    IF NOT p_force THEN
        IF NOT pg_try_advisory_xact_lock(@SEALKEY@) OR (SELECT sealed_at FROM @S@.pdb_audit_head)
               > clock_timestamp() - interval '@SEALAFTER@ milliseconds' THEN
            RETURN 0;
        END IF;
        PERFORM @S@.pdb_audit_seal_round();
        RETURN 1;
    END IF;
    PERFORM pg_advisory_xact_lock(@SEALKEY@);
    target := coalesce(pg_sequence_last_value(@SEQ@::regclass), 0);
    LOOP
        PERFORM @S@.pdb_audit_seal_round();
        EXIT WHEN (SELECT sealed_to FROM @S@.pdb_audit_head) >= target OR clock_timestamp() > deadline;
        PERFORM pg_sleep(0.005);
    END LOOP;
    RETURN 1;
END
$f$;

CREATE OR REPLACE FUNCTION @S@.pdb_audited_no_truncate() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS
$f$ BEGIN RAISE EXCEPTION 'the clinical records are audited one by one: delete them, do not truncate'; END $f$;

REVOKE ALL ON FUNCTION @S@.pdb_audit_put(integer, integer, bytea, bigint, bytea, bytea, bytea, bytea, integer, bytea,
    bytea, bytea, bytea, bytea, boolean), @S@.pdb_audit_row(), @S@.pdb_audit_event(bytea),
    @S@.pdb_audit_baseline(bytea), @S@.pdb_audit_seal(boolean), @S@.pdb_audit_seal_round() FROM PUBLIC;
)SQL";

// The mark that the server writes the trail, made last: a table of nothing but its name.
constexpr const char* kInstalled = R"SQL(
CREATE TABLE IF NOT EXISTS @S@.pdb_audit_server (installed timestamptz NOT NULL DEFAULT now());
REVOKE ALL ON @S@.pdb_audit_server FROM PUBLIC;
)SQL";

} // namespace

// Returns the script as text and runs nothing. `schema` goes in as an identifier, already quoted
// where it needs it. `schemaLiteral` and `sequence` go in as complete SQL literals with their
// quotes, `headHex` as bare hex digits. The trail table f900, the position sequence and the table
// of each audited file must exist before the script runs, since it reads or names them without
// creating them. A second run keeps the MAC key and the seal state already stored, and replaces
// the functions and triggers.
std::string installSql(const std::string& schema, const std::string& schemaLiteral,
                       const std::string& sequence, std::span<const FileDef> files,
                       const std::string& headHex)
{
    // The fixed part goes first because the triggers appended below name pdb_audit_row and
    // pdb_audited_no_truncate, and PostgreSQL refuses a trigger whose function does not exist yet.
    // The tokens stay in the text until all parts are joined, so one pass at the end fills them
    // everywhere.
    std::string sql = kInstall;
    // Collects the numbers for the baseline in the same loop that makes the triggers, so both
    // cover the same files.
    std::string audited;
    for (const FileDef& file : files) {
        // A file passed over here gets no triggers and no baseline entries. missingGuardsSql
        // filters with the same test, and the two must agree, or it would ask for triggers that
        // were never made.
        if (!isAuditedFile(file))
            continue;
        // The comma goes before each number but the first: files 42 and 50 give "42, 50", which
        // becomes ARRAY[42, 50] in pdb_audit_baseline.
        if (!audited.empty())
            audited += ", ";
        audited += std::to_string(file.number);
        const std::string name = tableOf(file);
        // Still holds the @S@ token; the replacement at the end turns it into the real schema.
        const std::string table = "@S@." + name;
        // The file number reaches pdb_audit_row as the text TG_ARGV[0]. It is cast to a number for
        // the entry's file field and compared with '42', where the record's first byte is stored
        // as the note type, so it must stay plain decimal. The entry is written in the transaction
        // of the change: if it fails, the change fails too. OLD sets the flags 5 and NEW the flag
        // 2, so an insert gives 2, a delete 5 and an update 7, plus 8 when the session set no
        // usable pdb.audit context.
        sql += "CREATE OR REPLACE TRIGGER " + name + "_audit AFTER INSERT OR UPDATE OR DELETE ON " + table +
               " FOR EACH ROW EXECUTE FUNCTION @S@.pdb_audit_row('" + std::to_string(file.number) + "');\n";
        // TRUNCATE fires no row triggers, so without this one a table could be emptied with no
        // entry for the rows lost. The function raises an exception before anything is removed.
        // PostgreSQL allows TRUNCATE triggers per statement only, not per row.
        sql += "CREATE OR REPLACE TRIGGER " + name + "_no_truncate BEFORE TRUNCATE ON " + table +
               " FOR EACH STATEMENT EXECUTE FUNCTION @S@.pdb_audited_no_truncate();\n";
    }
    // Must stay behind the triggers. missingGuardsSql takes the existence of pdb_audit_server as
    // the sign that the server writes the trail, and from then on asks for every trigger and
    // function made above.
    sql += kInstalled;
    // This can be filled only after the loop. With no audited file the list is 0: the baseline
    // then looks for a table f0 and passes over it when there is none.
    replaceAll(sql, "@AUDITED@", audited.empty() ? std::string("0") : audited);
    // Both the waiting and the non-waiting lock in pdb_audit_seal use this key, so two seals never
    // read and move the head row at the same time and link to the same hash. The lock lasts until
    // the transaction ends. Advisory locks count per database and the key does not depend on the
    // schema, so trails in several schemas of one database take turns.
    replaceAll(sql, "@SEALKEY@", std::to_string(kSealLockKey));
    // Stands inside an interval literal before the word milliseconds, so it must be a plain whole
    // number. Only calls without force look at it: when the last round is younger than this,
    // pdb_audit_seal returns 0 and does nothing.
    replaceAll(sql, "@SEALAFTER@", std::to_string(kSealAfterMs));
    // The real schema is passed here instead of leaving @S@ inside the literal: a later plain
    // replacement would not double an apostrophe in the schema's name.
    replaceAll(sql, "@ENTRYSEQ@", schemaLiteralOf(schema, "pdb_audit_entry_seq"));
    replaceAll(sql, "@SEALSEQ@", schemaLiteralOf(schema, "pdb_audit_seal_seq"));
    // Must be the sequence that numbers the rows of f900, because the seals use its last value as
    // their mark. An entry needs two rounds to be linked. With sealed_to and next_to at 0 and the
    // sequence at 10, the first round only sets next_to to 10. The second, once no older
    // transaction runs, links the entries at 1 to 10 and stores its seal at 11. This is why a
    // forced seal loops until sealed_to reaches its target.
    replaceAll(sql, "@SEQ@", sequence);
    // Read only when pdb_audit_head is still empty; later runs keep the stored hash. It must be 64
    // digits, that is 32 bytes: the first seal copies it into a 32-byte field, and another length
    // would shift every field behind it, while the hash and the MAC are laid over fixed places
    // (361 and 481).
    replaceAll(sql, "@HEAD@", headHex);
    // Goes to format('%I.%I', ...) in the baseline, which quotes the name itself. The literal must
    // therefore hold the bare schema name, not the quote_ident form, or the quotes would be
    // doubled and no table found.
    replaceAll(sql, "@SL@", schemaLiteral);
    // Also fills the trigger statements and the mark table appended above, so nothing that
    // contains @S@ may be added to the script after this call.
    replaceAll(sql, "@S@", schema);
    return sql;
}

// Returns the grants for the role the program works with; `role` and `schema` are put in as
// identifiers and must come quoted where needed. Run it after installSql's script, because GRANT
// and REVOKE fail on tables and functions that do not exist. ALL TABLES and ALL SEQUENCES cover
// what exists at that moment, so tables made later need the grants again.
std::string grantsSql(const std::string& schema, const std::string& role)
{
    // The order counts. The broad grant also covers the trail, the key, the head and the mark; the
    // REVOKE takes these back, and only reading f900 and pdb_meta is given again. Put first, the
    // REVOKE would be undone by the broad grant. The role then adds entries through the triggers,
    // pdb_audit_event and pdb_audit_seal, which run with their owner's rights. SELECT on a
    // sequence lets it read the sequence but not call nextval. pdb_audit_baseline is not granted
    // here.
    std::string sql = R"SQL(GRANT USAGE ON SCHEMA @S@ TO @R@;
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA @S@ TO @R@;
REVOKE ALL ON @S@.f900, @S@.pdb_meta, @S@.pdb_audit_key, @S@.pdb_audit_head, @S@.pdb_audit_server FROM @R@;
GRANT SELECT ON @S@.f900, @S@.pdb_meta TO @R@;
GRANT SELECT ON ALL SEQUENCES IN SCHEMA @S@ TO @R@;
GRANT EXECUTE ON FUNCTION @S@.pdb_audit_event(bytea), @S@.pdb_audit_seal(boolean) TO @R@;
)SQL";
    replaceAll(sql, "@S@", schema);
    // The role appears in every statement of the script, as the receiver of the grants and as the
    // one the REVOKE takes rights from.
    replaceAll(sql, "@R@", role);
    return sql;
}

// Returns a query that gives one row for each guard that is absent: a trigger's name, or a
// function's name followed by "()". No rows means that all are in place. The schema is not a
// parameter: the query looks in current_schema(), so the connection's search path must lead to the
// right schema when it runs.
std::string missingGuardsSql(std::span<const FileDef> files)
{
    // Every guard with the table it belongs to, and whether only a server that writes the trail has it;
    // those whose table exists and that the catalog lacks (or has disabled).
    std::string wanted = "('f900_append_only', 'f900', false), ('f900_no_truncate', 'f900', false)";
    // The two f900 guards already stand in the list, so it is never empty and each further pair
    // can begin with a comma.
    for (const FileDef& file : files) {
        if (!isAuditedFile(file))
            continue;
        const std::string name = tableOf(file);
        // The names must match those installSql gives its triggers, so a suffix changed there must
        // change here too. File 42 adds ('f42_audit', 'f42', true) and ('f42_no_truncate', 'f42',
        // true); true means that the row counts only where pdb_audit_server exists.
        wanted += ", ('" + name + "_audit', '" + name + "', true), ('" + name + "_no_truncate', '" + name +
                  "', true)";
    }
    // An SQL expression worked out for each row of the list, hence the alias w. to_regclass gives
    // null for a table that does not exist, where a regclass cast would raise an error.
    // quote_ident keeps a schema name with capitals or spaces intact.
    const std::string table = "to_regclass(quote_ident(current_schema()) || '.' || w.tab)";
    // True once the last table of installSql's script exists. Both halves of the query use it, so
    // a database without the server's trail is not reported for lacking triggers and functions it
    // never had.
    const std::string installed =
        "to_regclass(quote_ident(current_schema()) || '.pdb_audit_server') IS NOT NULL";
    // The first half keeps the guards whose table exists and that have no trigger of that name on
    // it, or one with tgenabled 'D', PostgreSQL's code for disabled. The second half looks for the
    // functions. Those marked true must also be SECURITY DEFINER, since without it they would run
    // with the caller's rights and could not write f900; one that lost the setting is reported as
    // if it were absent. pdb_audit_put is marked false because it takes the rights of the
    // functions that call it. Without the mark table only the two f900 guards can be reported.
    return "SELECT w.name FROM (VALUES " + wanted + ") AS w(name, tab, server) WHERE " + table +
           " IS NOT NULL AND (NOT w.server OR " + installed +
           ") AND NOT EXISTS (SELECT 1 FROM pg_trigger t WHERE "
           "t.tgrelid = " +
           table +
           " AND t.tgname = w.name AND t.tgenabled <> 'D') "
           "UNION ALL SELECT p.name || '()' FROM (VALUES ('pdb_audit_row', true), ('pdb_audit_put', false), "
           "('pdb_audit_seal', true), ('pdb_audit_event', true)) AS p(name, definer) WHERE " +
           installed +
           " AND NOT EXISTS (SELECT 1 FROM pg_proc f JOIN pg_namespace n ON n.oid = f.pronamespace WHERE "
           "n.nspname = current_schema() AND f.proname = p.name AND (f.prosecdef OR NOT p.definer))";
}

} // namespace pdb::engine::pgtrail
