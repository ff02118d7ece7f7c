// The tables and server-side functions of the machine store on PostgreSQL
// (platform/store/postgres_store.cpp), in the first schema of the connection's
// search_path, versioned apart from the SQLite file's schema:
//
//   meta(name PRIMARY KEY, value)   "schema_version" -> kPostgresSchemaVersion
//   keys(id, parent -> keys ON DELETE CASCADE, fold, name)
//       UNIQUE(parent, fold): case-insensitive names, enumeration in fold order
//       (bytea compares as memcmp, the order of the SQLite store)
//   reg_values(key -> keys ON DELETE CASCADE, fold, name, type, data)
//   machines(id, fold UNIQUE, name, domain, online, hklm, users)
//   usage_history(key -> keys ON DELETE CASCADE, resolution, time, bytes)
//       PRIMARY KEY(key, resolution, time): the bytes a definition used
//   keys.names_stamp, keys.values_stamp (version 2): the changes of the key's
//       subkey names and of its values, kept by the triggers that keep the
//       counts (the same rows they update already); keys.above: the ids of
//       every key above it, root first (keys never move)
//   key_stamps(key -> keys ON DELETE CASCADE, slot, below_names, below_values)
//       (version 2) PRIMARY KEY(key, slot): for a key whose subtree is watched
//       (zv_watch), the changes of every key below it, counted in one of 16
//       slot rows chosen by the writing connection, so that writers below one
//       key rarely wait for each other's row; a key's count is the sum of its
//       slots. Ids are never used again (bigserial), so a key's id tells it
//       apart from every deleted one.
//   peer_proofs(nonce PRIMARY KEY, binding, machine, recorded_by, recorded_at)
//       written and read only through the SECURITY DEFINER functions
//       zv_record_peer_proof (records session_user) and zv_consume_peer_proof
//
// Folds are computed by the client (platform/text), never by SQL's lower(), so
// that both engines fold alike. Every store operation is one statement: the
// path walks, the locking delete and the machine changes are functions below.
// Paths travel as text arrays of hex-encoded components.
//
// Rights: members of zarvel_write may change everything but peer_proofs;
// zarvel_read may read; both may record a proof. The tables are made on first
// use by a zarvel_write member. A database of an older version is upgraded in
// place, in one transaction, by the steps of kPostgresSteps, when a process of
// this version that may (the owner of the tables) opens it first; a newer one
// is refused.
#pragma once

namespace zarvel::host {

constexpr int kPostgresSchemaVersion = 2;

// Version 1: a new database is made at version 1 and brought up by the steps.
constexpr const char* kPostgresSchemaV1 = R"sql(
CREATE TABLE IF NOT EXISTS meta(name text PRIMARY KEY, value text NOT NULL);
CREATE TABLE IF NOT EXISTS keys(
  id bigserial PRIMARY KEY,
  parent bigint REFERENCES keys(id) ON DELETE CASCADE,
  fold bytea NOT NULL,
  name bytea NOT NULL,
  subkeys bigint NOT NULL DEFAULT 0,
  max_subkey_length bigint NOT NULL DEFAULT 0,
  value_count bigint NOT NULL DEFAULT 0,
  max_value_name_length bigint NOT NULL DEFAULT 0,
  max_value_length bigint NOT NULL DEFAULT 0);
CREATE UNIQUE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, fold);
CREATE TABLE IF NOT EXISTS reg_values(
  key bigint NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  fold bytea NOT NULL,
  name bytea NOT NULL,
  type bigint NOT NULL,
  data bytea NOT NULL,
  PRIMARY KEY(key, fold));
CREATE TABLE IF NOT EXISTS machines(
  id bigserial PRIMARY KEY,
  fold bytea NOT NULL UNIQUE,
  name bytea NOT NULL,
  domain bytea NOT NULL,
  online boolean NOT NULL,
  hklm bigint NOT NULL REFERENCES keys(id),
  users bigint NOT NULL REFERENCES keys(id));
CREATE TABLE IF NOT EXISTS usage_history(
  key bigint NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  resolution int NOT NULL,
  time bigint NOT NULL,
  bytes bigint NOT NULL,
  PRIMARY KEY(key, resolution, time));
CREATE TABLE IF NOT EXISTS peer_proofs(
  nonce text PRIMARY KEY,
  binding text NOT NULL,
  machine bytea NOT NULL,
  recorded_by name NOT NULL,
  recorded_at timestamptz NOT NULL DEFAULT now());

-- A key's counts and longest lengths, kept with it (high-water marks that
-- return to 0 with the last subkey or value), as the SQLite store keeps them.
CREATE OR REPLACE FUNCTION zv_count_keys() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    UPDATE keys SET subkeys = subkeys + 1,
                    max_subkey_length = greatest(max_subkey_length, length(NEW.name))
     WHERE id = NEW.parent;
  ELSE
    UPDATE keys SET subkeys = subkeys - 1,
                    max_subkey_length = CASE WHEN subkeys = 1 THEN 0 ELSE max_subkey_length END
     WHERE id = OLD.parent;
  END IF;
  RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION zv_count_values() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    UPDATE keys SET value_count = value_count + 1,
                    max_value_name_length = greatest(max_value_name_length, length(NEW.name)),
                    max_value_length = greatest(max_value_length, length(NEW.data))
     WHERE id = NEW.key;
  ELSIF TG_OP = 'UPDATE' THEN
    UPDATE keys SET max_value_length = greatest(max_value_length, length(NEW.data))
     WHERE id = NEW.key;
  ELSE
    UPDATE keys SET value_count = value_count - 1,
                    max_value_name_length = CASE WHEN value_count = 1 THEN 0
                                                 ELSE max_value_name_length END,
                    max_value_length = CASE WHEN value_count = 1 THEN 0 ELSE max_value_length END
     WHERE id = OLD.key;
  END IF;
  RETURN NULL;
END $$;
CREATE OR REPLACE TRIGGER keys_counted AFTER INSERT OR DELETE ON keys
  FOR EACH ROW EXECUTE FUNCTION zv_count_keys();
CREATE OR REPLACE TRIGGER values_counted AFTER INSERT OR DELETE OR UPDATE OF data ON reg_values
  FOR EACH ROW EXECUTE FUNCTION zv_count_values();

CREATE OR REPLACE FUNCTION zv_hex(components text[]) RETURNS bytea[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(array_agg(decode(c, 'hex') ORDER BY n), '{}')
  FROM unnest(components) WITH ORDINALITY AS u(c, n) $$;

-- Walks FOLDS down from BASE; with MAKE, inserts the missing levels (a level
-- another connection made meanwhile is taken). err: 0, 2 missing level,
-- 1018 BASE gone.
CREATE OR REPLACE FUNCTION zv_walk(base bigint, folds text[], names text[], make boolean,
                                   OUT err int, OUT key bigint, OUT created boolean)
LANGUAGE plpgsql AS $$
DECLARE
  f bytea[] := zv_hex(folds);
  n bytea[] := zv_hex(names);
  at bigint := base;
  child bigint;
BEGIN
  err := 0; key := 0; created := false;
  PERFORM 1 FROM keys WHERE id = base;
  IF NOT FOUND THEN err := 1018; RETURN; END IF;
  FOR i IN 1 .. coalesce(array_length(f, 1), 0) LOOP
    created := false;
    SELECT id INTO child FROM keys WHERE parent = at AND fold = f[i];
    IF NOT FOUND THEN
      IF NOT make THEN err := 2; RETURN; END IF;
      child := NULL;
      INSERT INTO keys(parent, fold, name) VALUES (at, f[i], n[i])
        ON CONFLICT (parent, fold) DO NOTHING RETURNING id INTO child;
      IF child IS NULL THEN
        SELECT id INTO child FROM keys WHERE parent = at AND fold = f[i];
      ELSE
        created := true;
      END IF;
    END IF;
    at := child;
  END LOOP;
  key := at;
END $$;

CREATE OR REPLACE FUNCTION zv_read_path_value(base bigint, folds text[], vfold bytea,
                                              OUT err int, OUT key bigint, OUT vtype bigint,
                                              OUT vdata bytea)
LANGUAGE plpgsql STABLE AS $$
DECLARE
  f bytea[] := zv_hex(folds);
  at bigint := base;
  child bigint;
BEGIN
  err := 0; key := 0;
  PERFORM 1 FROM keys WHERE id = base;
  IF NOT FOUND THEN err := 1018; RETURN; END IF;
  FOR i IN 1 .. coalesce(array_length(f, 1), 0) LOOP
    SELECT id INTO child FROM keys WHERE parent = at AND fold = f[i];
    IF NOT FOUND THEN err := 2; RETURN; END IF;
    at := child;
  END LOOP;
  key := at;
  SELECT type, data INTO vtype, vdata FROM reg_values WHERE reg_values.key = at AND fold = vfold;
  IF NOT FOUND THEN err := 2; END IF;
END $$;

CREATE OR REPLACE FUNCTION zv_read_values(bases bigint[], paths text[], vfolds text[])
RETURNS TABLE(err int, vtype bigint, vdata bytea)
LANGUAGE plpgsql STABLE AS $$
BEGIN
  FOR i IN 1 .. coalesce(array_length(bases, 1), 0) LOOP
    RETURN QUERY SELECT r.err, r.vtype, r.vdata FROM zv_read_path_value(
      bases[i], CASE WHEN paths[i] = '' THEN '{}'::text[] ELSE string_to_array(paths[i], ',') END,
      decode(vfolds[i], 'hex')) r;
  END LOOP;
END $$;

CREATE OR REPLACE FUNCTION zv_write_path_value(base bigint, folds text[], names text[],
                                               make boolean, vfold bytea, vname bytea,
                                               vtype bigint, vdata bytea,
                                               OUT err int, OUT key bigint, OUT created boolean)
LANGUAGE plpgsql AS $$
BEGIN
  SELECT w.err, w.key, w.created INTO err, key, created FROM zv_walk(base, folds, names, make) w;
  IF err <> 0 THEN RETURN; END IF;
  INSERT INTO reg_values(key, fold, name, type, data) VALUES (key, vfold, vname, vtype, vdata)
    ON CONFLICT ON CONSTRAINT reg_values_pkey DO UPDATE SET type = excluded.type, data = excluded.data;
END $$;

-- Locks the child against inserts below it (their foreign-key checks) before it
-- looks for grandchildren. err: 0, 2 no such child, 5 it has subkeys, 1018.
CREATE OR REPLACE FUNCTION zv_delete_subkey(p bigint, f bytea) RETURNS int
LANGUAGE plpgsql AS $$
DECLARE child bigint; n bigint;
BEGIN
  PERFORM 1 FROM keys WHERE id = p;
  IF NOT FOUND THEN RETURN 1018; END IF;
  SELECT id, subkeys INTO child, n FROM keys WHERE parent = p AND fold = f FOR UPDATE;
  IF NOT FOUND THEN RETURN 2; END IF;
  IF n > 0 THEN RETURN 5; END IF;
  DELETE FROM keys WHERE id = child;
  RETURN 0;
END $$;

CREATE OR REPLACE FUNCTION zv_create_subkeys(p bigint, folds text[], names text[]) RETURNS int
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM 1 FROM keys WHERE id = p FOR KEY SHARE;
  IF NOT FOUND THEN RETURN 1018; END IF;
  INSERT INTO keys(parent, fold, name)
    SELECT p, f, n FROM unnest(zv_hex(folds), zv_hex(names)) AS u(f, n)
    ON CONFLICT (parent, fold) DO NOTHING;
  RETURN 0;
END $$;

-- Usage samples of the subkeys of P, by fold: the last of two samples of one
-- subkey at one second wins; a fold naming no subkey is skipped. 0 or 1018.
CREATE OR REPLACE FUNCTION zv_append_usage(p bigint, folds text[], times bigint[],
                                           amounts bigint[]) RETURNS int
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM 1 FROM keys WHERE id = p FOR KEY SHARE;
  IF NOT FOUND THEN RETURN 1018; END IF;
  INSERT INTO usage_history(key, resolution, time, bytes)
    SELECT DISTINCT ON (k.id, u.t) k.id, 0, u.t, u.b
    FROM unnest(zv_hex(folds), times, amounts) WITH ORDINALITY AS u(f, t, b, n)
    JOIN keys k ON k.parent = p AND k.fold = u.f
    ORDER BY k.id, u.t, u.n DESC
    ON CONFLICT (key, resolution, time) DO UPDATE SET bytes = excluded.bytes;
  RETURN 0;
END $$;

-- Folds the samples of the subkeys of P: raw ones before RAW into hourly
-- maxima, hourly ones before HOURLY into daily maxima, daily ones before DROP
-- go. 0 or 1018.
CREATE OR REPLACE FUNCTION zv_compact_usage(p bigint, raw bigint, hourly bigint, drop bigint)
RETURNS int
LANGUAGE plpgsql AS $$
DECLARE
  step record;
BEGIN
  PERFORM 1 FROM keys WHERE id = p FOR KEY SHARE;
  IF NOT FOUND THEN RETURN 1018; END IF;
  FOR step IN SELECT * FROM (VALUES (0, 3600::bigint, raw), (1, 86400::bigint, hourly)) AS s(r, span, before)
  LOOP
    INSERT INTO usage_history(key, resolution, time, bytes)
      SELECT h.key, step.r + 1, h.time - h.time % step.span, max(h.bytes) FROM usage_history h
      JOIN keys k ON k.id = h.key WHERE k.parent = p AND h.resolution = step.r AND h.time < step.before
      GROUP BY h.key, h.time - h.time % step.span
      ON CONFLICT (key, resolution, time)
        DO UPDATE SET bytes = greatest(usage_history.bytes, excluded.bytes);
    DELETE FROM usage_history WHERE resolution = step.r AND time < step.before
      AND key IN (SELECT id FROM keys WHERE parent = p);
  END LOOP;
  DELETE FROM usage_history WHERE resolution = 2 AND time < drop
    AND key IN (SELECT id FROM keys WHERE parent = p);
  RETURN 0;
END $$;

CREATE OR REPLACE FUNCTION zv_add_machine(f bytea, n bytea, d bytea) RETURNS int
LANGUAGE plpgsql AS $$
DECLARE h bigint; u bigint;
BEGIN
  PERFORM 1 FROM machines WHERE fold = f;
  IF FOUND THEN RETURN 183; END IF;
  INSERT INTO keys(parent, fold, name) VALUES (NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE')
    RETURNING id INTO h;
  INSERT INTO keys(parent, fold, name) VALUES (NULL, 'HKEY_USERS', 'HKEY_USERS') RETURNING id INTO u;
  INSERT INTO machines(fold, name, domain, online, hklm, users) VALUES (f, n, d, true, h, u);
  RETURN 0;
END $$;

CREATE OR REPLACE FUNCTION zv_remove_machine(f bytea) RETURNS int
LANGUAGE plpgsql AS $$
DECLARE h bigint; u bigint;
BEGIN
  DELETE FROM machines WHERE fold = f RETURNING hklm, users INTO h, u;
  IF NOT FOUND THEN RETURN 53; END IF;
  DELETE FROM keys WHERE id IN (h, u);
  RETURN 0;
END $$;

CREATE OR REPLACE FUNCTION zv_record_peer_proof(n text, b text, m bytea) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path FROM CURRENT AS $$
  DELETE FROM peer_proofs WHERE recorded_at < now() - interval '10 minutes';
  INSERT INTO peer_proofs(nonce, binding, machine, recorded_by) VALUES (n, b, m, session_user) $$;

CREATE OR REPLACE FUNCTION zv_consume_peer_proof(n text, b text, m bytea,
                                                 OUT recorded_by name, OUT may_write boolean)
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$
DECLARE pb text; pm bytea; who name;
BEGIN
  may_write := false;
  DELETE FROM peer_proofs p WHERE p.nonce = n RETURNING p.recorded_by, p.binding, p.machine
    INTO who, pb, pm;
  -- A proof counts once, on the connection and for the machine it was made for.
  IF NOT FOUND OR pb <> b OR pm <> m THEN RETURN; END IF;
  recorded_by := who;
  may_write := pg_has_role(who, 'zarvel_write', 'MEMBER');
END $$;
)sql";

// Run after the tables exist: the rights of the two roles (@SCHEMA@ is the
// schema, quoted as an identifier).
constexpr const char* kPostgresGrants = R"sql(
REVOKE ALL ON ALL TABLES IN SCHEMA @SCHEMA@ FROM PUBLIC;
REVOKE ALL ON FUNCTION zv_record_peer_proof(text, text, bytea) FROM PUBLIC;
REVOKE ALL ON FUNCTION zv_consume_peer_proof(text, text, bytea) FROM PUBLIC;
GRANT USAGE ON SCHEMA @SCHEMA@ TO zarvel_read, zarvel_write;
GRANT SELECT ON meta, keys, reg_values, machines, usage_history TO zarvel_read, zarvel_write;
GRANT INSERT, UPDATE, DELETE ON meta, keys, reg_values, machines, usage_history TO zarvel_write;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA @SCHEMA@ TO zarvel_write;
GRANT EXECUTE ON FUNCTION zv_record_peer_proof(text, text, bytea) TO zarvel_read, zarvel_write;
GRANT EXECUTE ON FUNCTION zv_consume_peer_proof(text, text, bytea) TO zarvel_write;
INSERT INTO meta(name, value) VALUES ('schema_version', '1') ON CONFLICT DO NOTHING;
)sql";

// Version 2: change stamps (see the table list above). The triggers run in the
// writing statement: a stamp moves when the change commits, never for one
// undone. A deleted key that had values or subkeys counts as a change of the
// values below its parent as well. The counts below a key are kept only for
// keys that a subtree signature was asked of (zv_watch made their slots): a
// key keeps the ids of the keys above it, so a write updates the slot rows of
// the watched ones among them in one statement, and nobody pays for counts
// nobody reads.
constexpr const char* kPostgresChangeStamps = R"sql(
ALTER TABLE keys ADD COLUMN names_stamp bigint NOT NULL DEFAULT 0,
                 ADD COLUMN values_stamp bigint NOT NULL DEFAULT 0,
                 ADD COLUMN above bigint[] NOT NULL DEFAULT '{}';
WITH RECURSIVE p(id, above) AS (
  SELECT id, '{}'::bigint[] FROM keys WHERE parent IS NULL
  UNION ALL SELECT k.id, p.above || k.parent FROM keys k JOIN p ON k.parent = p.id)
UPDATE keys SET above = p.above FROM p WHERE keys.id = p.id;
CREATE TABLE key_stamps(
  key bigint NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  slot int NOT NULL,
  below_names bigint NOT NULL DEFAULT 0,
  below_values bigint NOT NULL DEFAULT 0,
  PRIMARY KEY(key, slot));
GRANT SELECT ON key_stamps TO zarvel_read, zarvel_write;
GRANT UPDATE, DELETE ON key_stamps TO zarvel_write;

-- Makes the slots of K, so that the changes below it are counted from now on;
-- true when it made them (false: K had them, or is gone). Under a lock that
-- waits for every transaction that may have counted below K before (each
-- holds ROW EXCLUSIVE on key_stamps from its first count until its end) and
-- holds up those that would count meanwhile: when it returns, every change
-- below K is either committed already or counted. It waits a second at most
-- (then fails, 55P03): a signature is read otherwise meanwhile.
CREATE OR REPLACE FUNCTION zv_watch(k bigint) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT SET lock_timeout = '1s' AS $$
BEGIN
  PERFORM 1 FROM key_stamps WHERE key = k LIMIT 1;
  IF FOUND THEN RETURN false; END IF;
  LOCK TABLE key_stamps IN SHARE ROW EXCLUSIVE MODE;
  PERFORM 1 FROM keys WHERE id = k;
  IF NOT FOUND THEN RETURN false; END IF;
  INSERT INTO key_stamps(key, slot) SELECT k, s FROM generate_series(0, 15) s
    ON CONFLICT DO NOTHING;
  RETURN FOUND;
END $$;
REVOKE ALL ON FUNCTION zv_watch(bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION zv_watch(bigint) TO zarvel_read, zarvel_write;

-- A new key's "above": its parent's, and the parent (a missing parent is
-- left to the foreign key).
CREATE OR REPLACE FUNCTION zv_place_key() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  NEW.above := coalesce((SELECT above || id FROM keys WHERE id = NEW.parent), '{}');
  RETURN NEW;
END $$;
CREATE TRIGGER keys_placed BEFORE INSERT ON keys FOR EACH ROW EXECUTE FUNCTION zv_place_key();

-- The counts of the watched keys above a change go to the slot of the
-- writing connection; one statement, its rows in id order (root first, as ids
-- grow downwards), so that two writers lock alike.
CREATE OR REPLACE FUNCTION zv_count_keys() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE had int;
BEGIN
  IF TG_OP <> 'DELETE' THEN
    UPDATE keys SET subkeys = subkeys + (TG_OP = 'INSERT')::int,
                    max_subkey_length = greatest(max_subkey_length, length(NEW.name)),
                    names_stamp = names_stamp + 1
     WHERE id = NEW.parent;
    UPDATE key_stamps SET below_names = below_names + 1
     WHERE key = ANY(NEW.above) AND key <> NEW.parent AND slot = pg_backend_pid() % 16;
  ELSE
    had := CASE WHEN OLD.value_count > 0 OR OLD.subkeys > 0 THEN 1 ELSE 0 END;
    UPDATE keys SET subkeys = subkeys - 1,
                    max_subkey_length = CASE WHEN subkeys = 1 THEN 0 ELSE max_subkey_length END,
                    names_stamp = names_stamp + 1
     WHERE id = OLD.parent;
    IF FOUND THEN
      UPDATE key_stamps SET below_names = below_names + (key <> OLD.parent)::int,
                            below_values = below_values + had
       WHERE key = ANY(OLD.above) AND slot = pg_backend_pid() % 16;
    END IF;
  END IF;
  RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION zv_count_values() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE up bigint[];
BEGIN
  IF TG_OP = 'INSERT' THEN
    UPDATE keys SET value_count = value_count + 1,
                    max_value_name_length = greatest(max_value_name_length, length(NEW.name)),
                    max_value_length = greatest(max_value_length, length(NEW.data)),
                    values_stamp = values_stamp + 1
     WHERE id = NEW.key RETURNING above INTO up;
  ELSIF TG_OP = 'UPDATE' THEN
    UPDATE keys SET max_value_length = greatest(max_value_length, length(NEW.data)),
                    values_stamp = values_stamp + 1
     WHERE id = NEW.key RETURNING above INTO up;
  ELSE
    UPDATE keys SET value_count = value_count - 1,
                    max_value_name_length = CASE WHEN value_count = 1 THEN 0
                                                 ELSE max_value_name_length END,
                    max_value_length = CASE WHEN value_count = 1 THEN 0 ELSE max_value_length END,
                    values_stamp = values_stamp + 1
     WHERE id = OLD.key RETURNING above INTO up;
  END IF;
  -- Values deleted with their key (it is gone) change only what its delete counts.
  IF FOUND THEN
    UPDATE key_stamps SET below_values = below_values + 1
     WHERE key = ANY(up) AND slot = pg_backend_pid() % 16;
  END IF;
  RETURN NULL;
END $$;
DROP TRIGGER values_counted ON reg_values;
CREATE TRIGGER values_counted AFTER INSERT OR DELETE OR UPDATE ON reg_values
  FOR EACH ROW EXECUTE FUNCTION zv_count_values();
CREATE TRIGGER keys_renamed AFTER UPDATE OF name ON keys
  FOR EACH ROW WHEN (OLD.parent IS NOT NULL AND NEW.name IS DISTINCT FROM OLD.name)
  EXECUTE FUNCTION zv_count_keys();
)sql";

// The steps from version 1 on, in order: run in one transaction, after which
// meta's schema_version is set to kPostgresSchemaVersion.
constexpr const char* kPostgresSteps[] = {kPostgresChangeStamps};
static_assert(sizeof(kPostgresSteps) / sizeof(kPostgresSteps[0]) == kPostgresSchemaVersion - 1,
              "one step for every version after the first");

}  // namespace zarvel::host
