-- A small catalog database of the catalog program, in write-ahead-log mode,
-- with the tables and columns the exchange reads and writes. Paths are the
-- catalog's own Windows paths.
PRAGMA journal_mode = WAL;

CREATE TABLE roots(id INTEGER PRIMARY KEY, path TEXT NOT NULL);
CREATE TABLE folders(id INTEGER PRIMARY KEY, path TEXT NOT NULL);
CREATE TABLE photos(
  id INTEGER PRIMARY KEY, path TEXT NOT NULL, sort_date TEXT, missing INTEGER NOT NULL DEFAULT 0,
  kind INTEGER, folder_id INTEGER, root_id INTEGER,
  filename TEXT, ext TEXT, camera TEXT, make TEXT, lens TEXT, client TEXT, status TEXT, film TEXT,
  title TEXT, event TEXT, caption TEXT, alt_text TEXT, creator TEXT, copyright TEXT, country TEXT,
  state TEXT, city TEXT, sublocation TEXT, location_status TEXT, location_access TEXT, location_notes TEXT,
  year INTEGER, month INTEGER, shutter REAL, iso INTEGER, rating INTEGER, label TEXT,
  flash INTEGER, conflict INTEGER NOT NULL DEFAULT 0, category TEXT, people TEXT, pets TEXT,
  file_size INTEGER, sidecar_path TEXT, added_at TEXT, last_viewed TEXT, date_taken TEXT,
  focal REAL, focal35 REAL, aperture REAL, exposure_comp REAL, width INTEGER, height INTEGER,
  orientation INTEGER, has_edits INTEGER NOT NULL DEFAULT 0, dirty TEXT NOT NULL DEFAULT '',
  gps_lat REAL, gps_lon REAL);
CREATE TABLE keywords(id INTEGER PRIMARY KEY, path TEXT NOT NULL);
CREATE TABLE photo_keywords(photo_id INTEGER NOT NULL, keyword_id INTEGER NOT NULL,
  PRIMARY KEY(photo_id, keyword_id));
CREATE TABLE collections(id INTEGER PRIMARY KEY, parent_id INTEGER, name TEXT NOT NULL,
  kind INTEGER NOT NULL, query TEXT, sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT);
CREATE TABLE collection_photos(collection_id INTEGER NOT NULL, photo_id INTEGER NOT NULL, added_at TEXT,
  PRIMARY KEY(collection_id, photo_id));

INSERT INTO roots VALUES (1, 'C:\Photos'), (2, 'D:\Pics');
INSERT INTO folders VALUES (1, 'C:\Photos'), (2, 'C:\Photos\Trips'), (3, 'C:\Photos\Trips\Asia'),
  (4, 'D:\Pics'), (5, 'D:\Pics\sub'), (6, 'C:\Photos\50%_off'), (7, 'C:\PhotosExtra');

INSERT INTO photos(id, path, sort_date, missing, kind, folder_id, root_id, camera, rating, label, category,
  people, file_size, date_taken, added_at, aperture, width, height, orientation, has_edits, dirty, gps_lat,
  sidecar_path, flash) VALUES
 (1, 'C:\Photos\a.nef', '2024-01-10', 0, 1, 1, 1, 'Nikon Z6', 5, 'Red', 'Travel',
  'Ann' || char(10) || 'Lee Kim', 26214400, '2024-01-10T10:00:00', '2024-05-01T09:00:00', 2.8, 6000, 4000, 1, 1, '', 48.1, 'C:\Photos\a.xmp', 1),
 (2, 'C:\Photos\b.cr3', '2024-02-20', 0, 1, 1, 1, 'Canon R5', 3, 'Blue', 'Travel/Asia',
  'Ann Lee', 52428800, '2024-02-20T12:00:00', '2024-05-02T09:00:00', 4.0, 8192, 5464, 6, 0, '', NULL, NULL, 0),
 (3, 'C:\Photos\c.jpg', '2024-03-15', 0, 2, 1, 1, 'nikon z6', 4, NULL, 'Travel/Asia/Japan',
  NULL, 5242880, '2024-03-15T23:59:59', '2024-05-03T09:00:00', 2.75, 4000, 3000, 1, 0, 'x', 35.6, NULL, NULL),
 (4, 'C:\Photos\d.tif', '2023-12-31', 0, 3, 1, 1, 'Sony A7', 0, 'Green', NULL,
  '', 104857600, '2023-12-31T08:00:00', '2024-05-04T09:00:00', 8.0, 3000, 2000, 8, 0, '', 40.0, NULL, NULL),
 (5, 'C:\Photos\e.png', '2023-06-01', 0, 4, 1, 1, NULL, -1, NULL, NULL,
  NULL, 1048576, NULL, '2024-05-05T09:00:00', NULL, 800, 600, 1, 0, '', NULL, NULL, NULL),
 (6, 'C:\Photos\Trips\f.nef', '2024-03-16', 0, 1, 2, 1, '50%_off cam', 2, 'red', 'Travel/Asian',
  'Bo', 20971520, '2024-03-16T00:00:00', '2024-05-06T09:00:00', 5.6, 6000, 4000, 1, 0, '', 1.0, NULL, NULL),
 (7, 'C:\Photos\Trips\Asia\g.nef', '2024-04-01', 0, 1, 3, 1, 'Nikon Z6', 1, NULL, 'People/Family',
  NULL, 20971520, '2024-04-01T07:30:00', '2024-05-07T09:00:00', 1.8, 6000, 4000, 5, 0, '', 2.0, NULL, NULL),
 (8, 'C:\Photos\Trips\Asia\h.heic', '2024-04-02', 0, 5, 3, 1, 'Apple', NULL, NULL, 'People/Family/Kids',
  NULL, 3145728, '2024-04-02T07:30:00', '2024-05-08T09:00:00', 1.6, 4032, 3024, 6, 0, '', 2.0, NULL, NULL),
 (9, 'C:\Photos\v.mp4', '2024-04-03', 0, 7, 1, 1, 'Apple', NULL, NULL, NULL,
  NULL, 73400320, '2024-04-03T07:30:00', '2024-05-09T09:00:00', NULL, 1920, 1080, 1, 0, '', NULL, NULL, NULL),
 (10, 'C:\Photos\.~quillon-save-a.nef', '2024-04-04', 0, 1, 1, 1, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, '', NULL, NULL, NULL),
 (11, 'C:\Photos\gone.nef', '2024-04-05', 1, 1, 1, 1, 'Nikon Z6', 5, NULL, NULL,
  NULL, NULL, '2024-04-05T07:30:00', NULL, NULL, NULL, NULL, NULL, 0, '', NULL, NULL, NULL),
 (12, 'D:\Pics\x.nef', '2024-04-06', 0, 1, 4, 2, 'Fuji X-T5', 4, 'Yellow', NULL,
  NULL, 31457280, '2024-04-06T07:30:00', NULL, 2.8, 7728, 5152, 1, 0, '', NULL, NULL, NULL),
 (13, 'D:\Pics\sub\y.nef', '2024-04-07', 0, 1, 5, 2, 'Fuji X-T5', NULL, NULL, NULL,
  NULL, 31457280, '2024-04-07T07:30:00', NULL, 2.9, 7728, 5152, 1, 0, '', NULL, NULL, NULL),
 (14, 'C:\Photos\50%_off\z.nef', '2024-04-08', 0, 1, 6, 1, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, '', NULL, NULL, NULL),
 (15, 'C:\PhotosExtra\w.nef', '2024-04-09', 0, 1, 7, 1, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, '', NULL, NULL, NULL),
 (16, 'C:\Photos\s.wav', '2024-04-10', 0, 6, 1, 1, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, '', NULL, NULL, NULL),
 (17, 'C:\Photos\ab.nef', '2024-04-11', 0, 9, 1, 1, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, '', NULL, NULL, NULL);

INSERT INTO keywords VALUES (1, 'Places'), (2, 'Places|France'), (3, 'Places|France|Paris'), (4, 'People'),
  (5, 'Places|Francesca'), (6, '50%_off');
INSERT INTO photo_keywords VALUES (1, 2), (2, 3), (3, 5), (6, 4), (7, 6);

INSERT INTO collections(id, parent_id, name, kind, query, sort_order, created_at) VALUES
 (1, NULL, 'Trips', 0, NULL, 1, '2024-05-01T10:00:00'),
 (2, 1, 'Best', 1, NULL, 2, '2024-05-01T10:00:00'),
 (3, NULL, 'Top rated', 2, '{"SimilarTo":null,"Rating":4,"RatingOp":"ge"}', 3, '2024-05-01T10:00:00'),
 (4, NULL, 'Beach words', 2, '{"SimilarTo":null,"Text":"beach"}', 4, '2024-05-01T10:00:00'),
 (5, NULL, 'Gone', 2, '{"SimilarTo":null,"Source":{"Kind":"special","Path":"missing"}}', 5, '2024-05-01T10:00:00'),
 (6, NULL, 'Moods', 2, '{"SimilarTo":null,"Facets":[{"Field":"mood","Values":["happy"]}]}', 6, '2024-05-01T10:00:00');
INSERT INTO collection_photos VALUES (2, 1, '2024-05-01T10:00:00'), (2, 2, '2024-05-01T10:00:00'),
  (2, 9, '2024-05-01T10:00:00'), (2, 10, '2024-05-01T10:00:00'), (2, 11, '2024-05-01T10:00:00');
